// The JSON wire format of push and pull (PROTOCOL-sync.md): parsing and validating a push body,
// parsing pull parameters, and writing the answers. Pure functions of their arguments, no I/O;
// the HTTP layer reads the body, calls these, and hands the parsed values to the store.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "sync/change.h"

namespace tarnwick::sync {

// Bounds of the wire format; a value past one of them is refused with the code named in
// PROTOCOL-sync.md. The HTTP layer bounds the body size on its own (413 before parsing).
inline constexpr std::size_t kMaxChangesPerPush = 1000;
inline constexpr std::size_t kMaxIdLength = 128;         // record ids, change ids, device ids
inline constexpr std::size_t kMaxPathDepth = 8;          // segments of a field path
inline constexpr std::size_t kMaxPathSegmentLength = 128;
inline constexpr std::size_t kMaxJsonNesting = 64;       // arrays/objects inside one body
inline constexpr std::size_t kMaxRecordBytes = 16u << 20;  // one record as JSON text
inline constexpr std::size_t kDefaultPullLimit = 500;
inline constexpr std::size_t kMaxPullLimit = 1000;
inline constexpr std::size_t kPullPageBytes = 8u << 20;  // record text per pull page (soft bound)

// The six synchronised tables; true when `table` is one of them.
bool is_sync_table(std::string_view table);

// Parses and validates the body of a push. A body that cannot be a push at all (not JSON, nested
// too deeply, not an object, no valid device_id, `changes` not an array or longer than
// kMaxChangesPerPush) gives a Rejection for the whole request (answer 400). Otherwise every entry
// is parsed on its own: a malformed entry becomes an invalid PushEntry with its Rejection and the
// others go on.
std::variant<PushRequest, Rejection> parse_push_request(std::string_view body);

// The parameters of a pull: `since` (decimal, default 0) and `limit` (decimal, default
// kDefaultPullLimit, clamped to 1..kMaxPullLimit). Empty views mean "not given". A value that is
// not a non-negative decimal integer gives a Rejection (answer 400).
struct PullQuery {
  Revision since = 0;
  std::size_t limit = kDefaultPullLimit;
};
std::variant<PullQuery, Rejection> parse_pull_query(std::string_view since, std::string_view limit);

// The body of the answer to a push (status 200).
std::string push_response_json(const PushResult& result);

// The HTTP status of a pull answer: 200 for a page, 410 for a resync answer.
int pull_http_status(const PullPage& page);

// The body of the answer to a pull: a page, or the resync answer when page.resync is set. Stored
// record texts are copied in verbatim (they were validated when pushed).
std::string pull_response_json(const PullPage& page);

// The body of an error answer: {"error":{"code":...,"message":...,"params":{}}}.
std::string error_json(const Rejection& rejection);

// The wire name of a status ("applied", "merged", "ignored", "rejected").
std::string_view change_status_name(ChangeStatus status);

}  // namespace tarnwick::sync
