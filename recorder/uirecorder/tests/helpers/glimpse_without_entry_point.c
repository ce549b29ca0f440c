/* A library that is not the UI recorder: it lacks the dump entry point. */
int glimpse_something_else(void) { return 0; }
