#include "quill/ultra/model_archive_extractor.h"

#include <archive.h>
#include <archive_entry.h>

#include <memory>
#include <string>

#include "quill/ultra/ultra_download_error.h"

namespace fs = std::filesystem;

namespace quill {

namespace {

using Reader = std::unique_ptr<struct archive, decltype(&archive_read_free)>;
using Writer = std::unique_ptr<struct archive, decltype(&archive_write_free)>;

std::string errorOf(struct archive* a, const std::string& fallback) {
  const char* text = archive_error_string(a);
  return text && *text ? std::string(text) : fallback;
}

// The entry's path below the scratch folder, or a refusal.
fs::path safeRelativePath(const char* name) {
  if (!name || !*name) throw UltraDownloadError::extractFailed("an entry has no name");
  const fs::path path(name);
  if (path.is_absolute()) throw UltraDownloadError::extractFailed("absolute path " + path.string());
  fs::path relative;
  for (const auto& part : path) {
    if (part == "..") throw UltraDownloadError::extractFailed("path leaves the folder: " + path.string());
    if (part.empty() || part == ".") continue;
    relative /= part;
  }
  return relative;
}

void copyData(struct archive* reader, struct archive* writer, std::int64_t& total, const ArchiveLimits& limits) {
  const void* block = nullptr;
  size_t size = 0;
  la_int64_t offset = 0;
  while (true) {
    const int status = archive_read_data_block(reader, &block, &size, &offset);
    if (status == ARCHIVE_EOF) return;
    if (status != ARCHIVE_OK) throw UltraDownloadError::extractFailed(errorOf(reader, "damaged archive"));
    total += static_cast<std::int64_t>(size);
    if (total > limits.maxBytes) throw UltraDownloadError::extractFailed("the archive unpacks to more than allowed");
    if (archive_write_data_block(writer, block, size, offset) != ARCHIVE_OK) {
      throw UltraDownloadError::extractFailed(errorOf(writer, "write failed"));
    }
  }
}

}  // namespace

void extractModelArchive(const fs::path& archive, const fs::path& scratch, const ArchiveLimits& limits) {
  Reader reader(archive_read_new(), archive_read_free);
  Writer writer(archive_write_disk_new(), archive_write_free);
  if (!reader || !writer) throw UltraDownloadError::extractFailed("out of memory");
  archive_read_support_filter_all(reader.get());
  archive_read_support_format_tar(reader.get());
  // Paths are checked and prefixed here; the writer refuses ".." and
  // writing through links on its own as well. No owners, modes from the
  // archive, ACLs or attributes are restored.
  archive_write_disk_set_options(writer.get(), ARCHIVE_EXTRACT_SECURE_NODOTDOT | ARCHIVE_EXTRACT_SECURE_SYMLINKS |
                                                   ARCHIVE_EXTRACT_TIME);
  if (archive_read_open_filename(reader.get(), archive.c_str(), 1 << 16) != ARCHIVE_OK) {
    throw UltraDownloadError::extractFailed(errorOf(reader.get(), "cannot open the archive"));
  }
  // The writer refuses to write through any link on the way, so the folder
  // is named without the links its own path may contain (a linked home).
  std::error_code resolved;
  const fs::path root = fs::canonical(scratch, resolved);
  if (resolved) throw UltraDownloadError::extractFailed("no folder to unpack into: " + resolved.message());
  std::int64_t total = 0;
  std::int64_t entries = 0;
  struct archive_entry* entry = nullptr;
  while (true) {
    const int status = archive_read_next_header(reader.get(), &entry);
    if (status == ARCHIVE_EOF) break;
    if (status != ARCHIVE_OK) throw UltraDownloadError::extractFailed(errorOf(reader.get(), "damaged archive"));
    if (++entries > limits.maxEntries) throw UltraDownloadError::extractFailed("the archive has too many entries");
    const fs::path relative = safeRelativePath(archive_entry_pathname(entry));
    const auto type = archive_entry_filetype(entry);
    const bool linked = archive_entry_hardlink(entry) || archive_entry_symlink(entry);
    if (linked || (type != AE_IFREG && type != AE_IFDIR)) {
      throw UltraDownloadError::extractFailed("not a file or folder: " + relative.string());
    }
    if (relative.empty()) continue;  // the archive's own "./"
    if (type == AE_IFREG && archive_entry_size(entry) > limits.maxBytes - total) {
      throw UltraDownloadError::extractFailed("the archive unpacks to more than allowed");
    }
    archive_entry_set_pathname(entry, (root / relative).c_str());
    archive_entry_set_perm(entry, type == AE_IFDIR ? 0755 : 0644);
    if (archive_write_header(writer.get(), entry) != ARCHIVE_OK) {
      throw UltraDownloadError::extractFailed(errorOf(writer.get(), "cannot write " + relative.string()));
    }
    if (type == AE_IFREG) copyData(reader.get(), writer.get(), total, limits);
    if (archive_write_finish_entry(writer.get()) != ARCHIVE_OK) {
      throw UltraDownloadError::extractFailed(errorOf(writer.get(), "cannot write " + relative.string()));
    }
  }
  if (archive_write_close(writer.get()) != ARCHIVE_OK) {
    throw UltraDownloadError::extractFailed(errorOf(writer.get(), "cannot finish unpacking"));
  }
}

}  // namespace quill
