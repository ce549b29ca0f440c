#pragma once
// SavedMeeting comes from the meeting recording client.

#include "quill/meetings/saved_meeting.h"
