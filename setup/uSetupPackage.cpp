/*
 * Checks and reads the package a launcher carries. CheckPackage first compares the SHA-256 digest
 * of the bytes with the recorded one, then CheckInstaller checks the installer's shape. The
 * installer must be a shell script naming the product, whose tail command extracts from a given
 * line on. From that line to the end must be one whole gzip member holding a tar archive.
 * PackageLicense cuts the license out of the script, and FindPackageResource loads the package
 * bytes and the digest resource that share its id.
 */
#include "setup/uSetupPackage.h"

#include <zlib.h>

#include <QCryptographicHash>
#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <limits>

#include "platform/win32/Errors.h"
#include "platform/win32/Resources.h"
#include "platform/win32/ScopeExit.h"

namespace {

// One tar header block; a ustar archive keeps the text "ustar" at byte 257 of its first block.
constexpr std::size_t kTarBlock = 512;
constexpr std::size_t kTarMagicOffset = 257;

ESetupPackageError Foreign(const std::string& why) {
  return ESetupPackageError(std::string("The installation package is not a ") + kPackageProduct +
                            " installer: " + why + ".");
}

// The decimal number at the start of text, or 0 when there is none or it is too long.
std::size_t LeadingNumber(std::string_view text) {
  // At most nine digits are read. A tenth digit makes the result 0, so "150 " gives 150 and
  // "1234567890" gives 0.
  std::size_t value = 0;
  std::size_t digits = 0;
  while (digits < text.size() && digits < 9 &&
         std::isdigit(static_cast<unsigned char>(text[digits])))
    value = value * 10 + static_cast<std::size_t>(text[digits++] - '0');
  return digits < text.size() && std::isdigit(static_cast<unsigned char>(text[digits])) ? 0 : value;
}

// The archive is one whole gzip member that ends where the package ends and holds a tar archive.
void CheckArchive(std::span<const BYTE> archive) {
  z_stream stream{};
  // 16 + MAX_WBITS makes zlib accept only a gzip wrapper.
  if (inflateInit2(&stream, 16 + MAX_WBITS) != Z_OK) throw Foreign("its archive cannot be read");
  const TScopeExit end([&stream] { inflateEnd(&stream); });

  // Unpacked data goes through this buffer and is dropped; only its first 512 bytes are kept in
  // `first`, for the tar check.
  std::array<Bytef, 65536> output;
  std::array<Bytef, kTarBlock> first{};
  std::size_t firstSize = 0;
  std::size_t offered = 0;
  int result = Z_OK;
  while (result != Z_STREAM_END) {
    if (stream.avail_in == 0) {
      if (offered == archive.size()) throw Foreign("its archive is cut short");
      // avail_in is a uInt, so a larger archive is offered in several pieces.
      const std::size_t piece =
          std::min<std::size_t>(archive.size() - offered, std::numeric_limits<uInt>::max());
      stream.next_in = const_cast<Bytef*>(archive.data() + offered);
      stream.avail_in = static_cast<uInt>(piece);
      offered += piece;
    }
    stream.next_out = output.data();
    stream.avail_out = static_cast<uInt>(output.size());
    result = inflate(&stream, Z_NO_FLUSH);
    if (result != Z_OK && result != Z_STREAM_END)
      throw Foreign(std::string("its archive is damaged (") +
                    (stream.msg ? stream.msg : "no gzip data") + ")");
    const std::size_t produced = output.size() - stream.avail_out;
    const std::size_t take = std::min(produced, first.size() - firstSize);
    std::memcpy(first.data() + firstSize, output.data(), take);
    firstSize += take;
  }
  // The end of the gzip member must come with the last byte of the package: unread input, or bytes
  // never offered, mean something follows it.
  if (stream.avail_in != 0 || offered != archive.size()) throw Foreign("data follows its archive");
  if (firstSize < kTarBlock || std::memcmp(first.data() + kTarMagicOffset, "ustar", 5) != 0)
    throw Foreign("its archive holds no files");
}

}  // namespace

std::string PackageDigest(TStream& stream) {
  QCryptographicHash hash(QCryptographicHash::Sha256);
  // Hashes from the start whatever the position, and leaves the stream at its end.
  stream.SetPosition(0);
  std::array<char, 65536> buffer;
  while (const std::size_t count = stream.Read(buffer.data(), buffer.size()))
    hash.addData(QByteArrayView(buffer.data(), static_cast<qsizetype>(count)));
  return hash.result().toHex().toStdString();
}

void CheckInstaller(std::span<const BYTE> bytes) {
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  if (!text.starts_with("#!/bin/sh\n")) throw Foreign("it does not begin as an installer script");
  // The header extracts the archive from a line on: tail ... +LINE "$0" | gunzip | ...
  constexpr std::string_view kExtraction = "tail $use_new_tail_syntax +";
  std::size_t extraction = 0;
  std::size_t archiveLine = 0;
  // Tries each occurrence of the command until one is followed by a number and ` "$0" | gunzip`.
  // For example, `+150 "$0" | gunzip` sets archiveLine to 150.
  while (archiveLine == 0 &&
         (extraction = text.find(kExtraction, extraction)) != std::string_view::npos) {
    extraction += kExtraction.size();
    const std::string_view line = text.substr(extraction);
    const std::size_t number = LeadingNumber(line);
    if (number != 0 && line.substr(std::to_string(number).size()).starts_with(" \"$0\" | gunzip"))
      archiveLine = number;
  }
  if (archiveLine == 0) throw Foreign("it extracts no archive");
  std::size_t start = 0;
  for (std::size_t n = 1; n < archiveLine; ++n) {
    const std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) throw Foreign("its archive is missing");
    start = end + 1;
  }
  // `extraction` points just past the matched "+", so the archive line must begin after the
  // command that names it.
  if (start <= extraction) throw Foreign("its archive begins inside its script");
  const std::string_view header = text.substr(0, start);
  if (header.find('\0') != std::string_view::npos) throw Foreign("its script is not text");
  if (header.find(std::string("\"") + kPackageProduct + " Installer Version: ") ==
      std::string_view::npos)
    throw Foreign("it installs another product");
  // The rest of the package, from the archive line on, is the archive.
  CheckArchive(bytes.subspan(start));
}

void CheckPackage(std::span<const BYTE> bytes, std::string_view digest) {
  TReadOnlyMemoryStream stream(bytes.data(), bytes.size());
  // The digest is checked first, so damaged bytes never reach the parsing below.
  if (PackageDigest(stream) != digest)
    throw ESetupPackageError("The installation package is damaged: its checksum is wrong.");
  CheckInstaller(bytes);
}

std::string PackageLicense(std::span<const BYTE> bytes) {
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  constexpr std::string_view kStart = "more << '____cpack__here_doc____'\n";
  constexpr std::string_view kEnd = "\n____cpack__here_doc____\n";
  const std::size_t start = text.find(kStart);
  // When the opening marker is missing, `end` stays npos and the function raises. The closing
  // marker begins with a newline, so the returned text lacks its own last newline.
  const std::size_t end =
      start == std::string_view::npos ? start : text.find(kEnd, start + kStart.size());
  if (end == std::string_view::npos)
    throw ESetupPackageError("The installation package holds no license text.");
  return std::string(text.substr(start + kStart.size(), end - start - kStart.size()));
}

bool InstallerAsksForLicense(const std::vector<std::string>& arguments) {
  // The installer looks at how each argument begins.
  return std::none_of(arguments.begin(), arguments.end(), [](const std::string& argument) {
    // Prefix matches, so forms such as --skip-license=... count too; no arguments means the
    // installer asks.
    return argument.starts_with("--skip-license") || argument.starts_with("--include-subdir") ||
           argument.starts_with("--exclude-subdir") || argument.starts_with("--help") ||
           argument.starts_with("--version");
  });
}

TPackageResource FindPackageResource(HMODULE module, int id) {
  auto bytesOf = [module](HRSRC resource) {
    // A missing resource raises the system error.
    if (!resource) RaiseLastOSError();
    const auto* data = static_cast<const BYTE*>(LockResource(LoadResource(module, resource)));
    return std::span<const BYTE>(data, SizeofResource(module, resource));
  };
  TPackageResource package;
  package.Bytes = bytesOf(FindResourceA(module, MAKEINTRESOURCEA(id), RT_RCDATA));
  const auto digest =
      bytesOf(FindResourceA(module, MAKEINTRESOURCEA(id), MAKEINTRESOURCEA(kPackageDigestType)));
  for (const BYTE c : digest)
    if (!std::isspace(c)) package.Digest += static_cast<char>(std::tolower(c));
  return package;
}
