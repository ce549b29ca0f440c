#pragma once
// OsError: a failed system call, with its errno kept so that callers can tell
// the causes apart (a full disk is ENOSPC or EDQUOT, a missing file ENOENT).

#include <string>

#include "base/result.h"

namespace base {

struct OsError {
  // The errno of the failed call. Checks of our own that refuse a file (wrong
  // owner, not a regular file, too large) use the closest errno: EPERM,
  // EINVAL, ELOOP, EFBIG.
  int errorNumber = 0;
  // What failed and on which path, followed by strerror() of errorNumber or
  // the reason of our own check: "open /run/user/1000/x: No space left on device".
  std::string message;

  bool isDiskFull() const;

  // Converts for code that reports base::Error; the code is "os.<errno name>"
  // ("os.ENOSPC"), the message is kept.
  Error toError() const;
  operator Error() const { return toError(); }  // NOLINT: lets failure(osError) build a Result<T, Error>

  bool operator==(const OsError&) const = default;

  // Builds an error from errno (or the given number) and a description of
  // the operation, e.g. osError("open", path).
  static OsError fromErrno(int errorNumber, const std::string& operation, const std::string& path = {});
  // An error of our own check with an explicit reason in place of strerror().
  static OsError refused(int errorNumber, const std::string& path, const std::string& reason);
};

template <class T>
using OsResult = Result<T, OsError>;
using OsStatus = Result<void, OsError>;

}  // namespace base
