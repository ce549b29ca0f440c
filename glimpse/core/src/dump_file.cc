#include "glimpse/dump_file.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "base/text.h"

namespace glimpse {

namespace {

std::string systemText(int error) { return std::strerror(error) + std::string(" (os error ") + std::to_string(error) + ")"; }

// Kernel interfaces that look like files (process and kernel state,
// controls), never a place for a dump.
bool isPseudoFileSystem(long type) {
  static constexpr long kPseudo[] = {PROC_SUPER_MAGIC,  SYSFS_MAGIC,        DEBUGFS_MAGIC,       TRACEFS_MAGIC,
                                     SECURITYFS_MAGIC,  CGROUP_SUPER_MAGIC, CGROUP2_SUPER_MAGIC, BPF_FS_MAGIC,
                                     EFIVARFS_MAGIC,    PSTOREFS_MAGIC,     DEVPTS_SUPER_MAGIC,  SELINUX_MAGIC,
                                     BINFMTFS_MAGIC,    0x62656570 /* configfs */, 0x65735543 /* fusectl */};
  for (long pseudo : kPseudo) {
    if (type == pseudo) return true;
  }
  return false;
}

DumpResult<base::File> createOrEmpty(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
  if (fd < 0) return base::failure(UiDumpError::io(systemText(errno)));
  base::File file(fd, path);
  struct stat info {};
  if (::fstat(fd, &info) != 0) return base::failure(UiDumpError::io(systemText(errno)));
  // Never empty a file that is not ours to write: a device, a pipe, or a
  // file of another user that this process happens to be able to open.
  if (!S_ISREG(info.st_mode)) return base::failure(UiDumpError::io("not a regular file: " + path.string()));
  if (info.st_uid != ::geteuid()) {
    return base::failure(UiDumpError::io("file belongs to another user: " + path.string()));
  }
  struct statfs fileSystem {};
  if (::fstatfs(fd, &fileSystem) != 0) return base::failure(UiDumpError::io(systemText(errno)));
  if (isPseudoFileSystem(static_cast<long>(fileSystem.f_type))) {
    return base::failure(UiDumpError::io("not a file system for files: " + path.string()));
  }
  // What the dump holds is private: a file that was there keeps no wider mode.
  if ((info.st_mode & 07777) != 0600 && ::fchmod(fd, 0600) != 0) {
    return base::failure(UiDumpError::io(systemText(errno)));
  }
  if (::ftruncate(fd, 0) != 0) return base::failure(UiDumpError::io(systemText(errno)));
  return file;
}

std::optional<std::string> unicodeVariable(const char* name) {
  const char* value = std::getenv(name);
  if (!value || !base::text::isValidUtf8(value)) return std::nullopt;
  return std::string(value);
}

}  // namespace

DumpResult<DumpFile> DumpFile::open(const std::filesystem::path& path, const UiDumpHeader& header) {
  auto file = createOrEmpty(path);
  if (!file.ok()) return base::failure(file.error());
  DumpFile dump(std::move(file).value());
  auto written = dump.writeLine(encodeHeader(header));
  if (!written.ok()) return base::failure(written.error());
  return dump;
}

DumpResult<void> DumpFile::write(const UiDumpRecord& record) { return writeLine(encodeRecord(record)); }

DumpResult<void> DumpFile::writeLine(std::string line) {
  line.push_back('\n');
  auto written = file_.write(line);
  if (!written.ok()) return base::failure(UiDumpError::io(systemText(written.error().errorNumber)));
  return {};
}

std::string resolveHostname() {
  for (const char* name : {"HOSTNAME", "COMPUTERNAME"}) {
    if (auto value = unicodeVariable(name)) return *value;
  }
  return "unknown";
}

}  // namespace glimpse
