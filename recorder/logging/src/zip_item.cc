#include "plenum/logging/zip_item.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "base/safe_file.h"

namespace plenum {
namespace {

using Archive = std::unique_ptr<archive, decltype(&archive_write_free)>;

base::OsError archiveError(archive* writer, const std::filesystem::path& path) {
  const char* reason = archive_error_string(writer);
  return base::OsError::refused(EIO, path.string(), reason ? reason : "archive write failed");
}

// Adds one regular file or folder (recursively) under `name`.
base::OsStatus add(archive* writer, const std::filesystem::path& path, const std::string& name) {
  struct stat info{};
  if (::lstat(path.c_str(), &info) != 0) return base::failure(base::OsError::fromErrno(errno, "lstat", path.string()));
  if (!S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode)) return {};
  std::unique_ptr<archive_entry, decltype(&archive_entry_free)> entry(archive_entry_new(), archive_entry_free);
  archive_entry_set_pathname(entry.get(), S_ISDIR(info.st_mode) ? (name + "/").c_str() : name.c_str());
  archive_entry_set_filetype(entry.get(), S_ISDIR(info.st_mode) ? AE_IFDIR : AE_IFREG);
  archive_entry_set_perm(entry.get(), S_ISDIR(info.st_mode) ? 0755 : 0644);
  archive_entry_set_mtime(entry.get(), info.st_mtime, 0);
  archive_entry_set_size(entry.get(), S_ISDIR(info.st_mode) ? 0 : info.st_size);
  if (archive_write_header(writer, entry.get()) != ARCHIVE_OK) return base::failure(archiveError(writer, path));
  if (S_ISDIR(info.st_mode)) {
    std::error_code error;
    std::vector<std::filesystem::path> children;
    for (const auto& child : std::filesystem::directory_iterator(path, error)) children.push_back(child.path());
    if (error) return base::failure(base::OsError::fromErrno(error.value(), "list", path.string()));
    std::sort(children.begin(), children.end());
    for (const auto& child : children) {
      if (auto added = add(writer, child, name + "/" + child.filename().string()); !added) return added;
    }
    return {};
  }
  auto file = base::openUntrusted(path);
  if (!file) return base::failure(file.error());
  std::vector<char> buffer(256 * 1024);
  for (;;) {
    auto read = file->read(buffer.data(), buffer.size());
    if (!read) return base::failure(read.error());
    if (*read == 0) break;
    if (archive_write_data(writer, buffer.data(), *read) < 0) return base::failure(archiveError(writer, path));
  }
  return {};
}

}  // namespace

base::OsStatus zipItem(const std::filesystem::path& source, const std::filesystem::path& destination) {
  auto output = base::createFresh(destination);
  if (!output) return base::failure(output.error());
  Archive writer(archive_write_new(), archive_write_free);
  if (!writer || archive_write_set_format_zip(writer.get()) != ARCHIVE_OK ||
      archive_write_open_fd(writer.get(), output->fd()) != ARCHIVE_OK) {
    return base::failure(archiveError(writer.get(), destination));
  }
  auto added = add(writer.get(), source, source.filename().string());
  if (archive_write_close(writer.get()) != ARCHIVE_OK && added) {
    added = base::failure(archiveError(writer.get(), destination));
  }
  auto closed = output->close();
  if (added && !closed) added = base::failure(closed.error());
  if (!added) {
    std::error_code ignored;
    std::filesystem::remove(destination, ignored);
  }
  return added;
}

}  // namespace plenum
