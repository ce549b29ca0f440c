#include "testing/tar_builder.h"

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace qmtest {

namespace {

std::string writeTar(const std::vector<TarEntry>& entries, bool gzip) {
  struct archive* writer = archive_write_new();
  archive_write_set_format_pax_restricted(writer);
  if (gzip) archive_write_add_filter_gzip(writer);
  std::string out;
  archive_write_open(
      writer, &out, nullptr,
      [](struct archive*, void* data, const void* bytes, size_t length) -> la_ssize_t {
        static_cast<std::string*>(data)->append(static_cast<const char*>(bytes), length);
        return static_cast<la_ssize_t>(length);
      },
      nullptr);
  for (const auto& item : entries) {
    struct archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, item.path.c_str());
    archive_entry_set_mtime(entry, 1700000000, 0);
    switch (item.kind) {
      case TarEntry::Kind::file:
        archive_entry_set_filetype(entry, AE_IFREG);
        archive_entry_set_perm(entry, 0644);
        archive_entry_set_size(entry, static_cast<la_int64_t>(item.content.size()));
        break;
      case TarEntry::Kind::folder:
        archive_entry_set_filetype(entry, AE_IFDIR);
        archive_entry_set_perm(entry, 0755);
        break;
      case TarEntry::Kind::symlink:
        archive_entry_set_filetype(entry, AE_IFLNK);
        archive_entry_set_perm(entry, 0777);
        archive_entry_set_symlink(entry, item.target.c_str());
        break;
      case TarEntry::Kind::hardlink:
        archive_entry_set_filetype(entry, AE_IFREG);
        archive_entry_set_perm(entry, 0644);
        archive_entry_set_hardlink(entry, item.target.c_str());
        break;
      case TarEntry::Kind::fifo:
        archive_entry_set_filetype(entry, AE_IFIFO);
        archive_entry_set_perm(entry, 0644);
        break;
    }
    if (archive_write_header(writer, entry) != ARCHIVE_OK) {
      const std::string error = archive_error_string(writer);
      archive_entry_free(entry);
      archive_write_free(writer);
      throw std::runtime_error("makeTar: " + error);
    }
    if (item.kind == TarEntry::Kind::file && !item.content.empty()) {
      archive_write_data(writer, item.content.data(), item.content.size());
    }
    archive_entry_free(entry);
  }
  archive_write_close(writer);
  archive_write_free(writer);
  return out;
}

std::vector<TarEntry> entriesOfFolder(const std::filesystem::path& folder, const std::string& prefix) {
  std::vector<std::filesystem::path> paths;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) paths.push_back(entry.path());
  std::sort(paths.begin(), paths.end());
  std::vector<TarEntry> entries{{TarEntry::Kind::folder, prefix + "/", {}, {}}};
  for (const auto& path : paths) {
    const std::string name = prefix + "/" + std::filesystem::relative(path, folder).string();
    if (std::filesystem::is_directory(path)) {
      entries.push_back({TarEntry::Kind::folder, name + "/", {}, {}});
    } else if (std::filesystem::is_regular_file(path)) {
      std::ifstream in(path, std::ios::binary);
      entries.push_back(
          {TarEntry::Kind::file, name, std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()), {}});
    }
  }
  return entries;
}

}  // namespace

std::string makeTar(const std::vector<TarEntry>& entries) { return writeTar(entries, false); }

std::string makeTarOfFolder(const std::filesystem::path& folder, const std::string& prefix) {
  return writeTar(entriesOfFolder(folder, prefix), false);
}

std::string makeTarGzOfFolder(const std::filesystem::path& folder, const std::string& prefix) {
  return writeTar(entriesOfFolder(folder, prefix), true);
}

}  // namespace qmtest
