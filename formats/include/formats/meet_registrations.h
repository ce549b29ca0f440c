#pragma once
// What the Google Meet web client keeps in its IndexedDB (origin folder
// "https_meet.google.com_0.indexeddb.leveldb" of a browser profile): the
// store "clientRegistrations", whose values list the page's clients and, for
// a client in a call, the call's space, meeting code and title; and the store
// "callControlFeature", whose values name the client that controls the call.
//
// Records name their store by number, so the stores are found through the
// folder's metadata (IndexedDBSchema), in any database of the folder. Values
// are read decoded (indexeddb_value.h), never as raw bytes: a registration is
// matched on the decoded structure, so titles keep every character (quotes
// and text outside Latin-1 included). A registration stored as JSON text in
// a string is read from that text.
//
// The recorder's Meet reader and libglimpse's Meet probe share this. Pure and
// thread-safe.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "formats/indexeddb_folder.h"

namespace formats {

inline constexpr const char* kMeetIndexedDBFolderName = "https_meet.google.com_0.indexeddb.leveldb";
inline constexpr const char* kMeetRegistrationsStore = "clientRegistrations";
inline constexpr const char* kMeetCallControlStore = "callControlFeature";

// One client registration that names a call.
struct MeetRegistration {
  std::string clientId;     // lower-case UUID, 8-4-4-4-12
  std::string spaceId;      // "spaces/…"
  std::string meetingCode;  // three, four and three lower-case letters joined by "-"
  std::optional<std::string> title;  // absent when empty or equal to the code
  bool operator==(const MeetRegistration&) const = default;
};

// Whether the text is exactly a lower-case client UUID / a meeting code.
bool isMeetClientId(std::string_view text);
bool isMeetMeetingCode(std::string_view text);

// The registrations in one decoded value (IndexedDBValue::json), in order: in
// any array, wherever a client id, two whole numbers (not negative) and a
// call description follow one another; a call description is an array
// starting with any text, the space ("spaces/…"), null or a text, the meeting
// code and the title. Text values that hold a JSON array or object are
// searched as well. Anything that does not parse gives none.
std::vector<MeetRegistration> meetRegistrationsInValue(std::string_view valueJson);

// Every text value of a decoded value that is a client id, in order (texts
// holding JSON are searched as well).
std::vector<std::string> meetClientIdsInValue(std::string_view valueJson);

// Which Meet store a LevelDB key of the folder belongs to, by the stores'
// numbers in the folder's newest metadata.
class MeetStores {
 public:
  enum class Store { none, registrations, callControl };

  static MeetStores fromSchema(const IndexedDBSchema& schema);

  // The store of an object store data record (index 1); none for any other
  // key (metadata, "exists" twins, blob entries, index entries) and for
  // records of other stores.
  Store storeOfDataKey(std::string_view key) const;
  Store storeOf(std::uint64_t databaseId, std::uint64_t objectStoreId) const;

 private:
  std::vector<std::pair<std::uint64_t, std::uint64_t>> registrations_;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> callControl_;
};

}  // namespace formats
