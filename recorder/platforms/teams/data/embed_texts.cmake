# Turns the Teams interface texts (a UTF-8 JSON file) into a C++ source that
# holds the file's bytes unchanged: cmake -DINPUT=... -DOUTPUT=... -P this.
file(READ "${INPUT}" content HEX)
string(LENGTH "${content}" length)
math(EXPR size "${length} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${content}")
string(REGEX REPLACE "(('\\\\x[0-9a-f][0-9a-f]',){16})" "\\1\n" bytes "${bytes}")
file(WRITE "${OUTPUT}.tmp"
  "// Made at build time from teams_texts.json; do not edit.\n"
  "#include <string_view>\n\n"
  "namespace plenum::teams_texts_data {\n"
  "namespace {\n"
  "constexpr char kBytes[] = {\n${bytes}\n};\n"
  "}  // namespace\n"
  "std::string_view json() { return {kBytes, ${size}}; }\n"
  "}  // namespace plenum::teams_texts_data\n")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
