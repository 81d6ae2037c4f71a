// The installation package that a setup launcher carries: CPack's self-extracting installer
// of the suite (a shell header followed by a gzip-compressed tar archive), and the SHA-256
// digest recorded beside it when the launcher was built. Nothing that fails these checks is
// ever written out or run.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/ssStreams.h"
#include "platform/win32/Exceptions.h"
#include "platform/win32/Types.h"

// The resource type of a package's digest; the digest has the package's resource id.
inline constexpr UINT kPackageDigestType = 256;
// The product whose installers a launcher runs, as the installer's header names it.
inline constexpr char kPackageProduct[] = "DriveBench";

// A package that is damaged or is not an installer of the suite.
class ESetupPackageError : public Exception {
 public:
  using Exception::Exception;
};

// The SHA-256 digest of the stream's bytes from its start, as 64 lower-case hex digits.
std::string PackageDigest(TStream& stream);

// Raises ESetupPackageError when the bytes do not have the digest (the package is damaged) or
// are not a self-extracting installer of the product whose whole archive the installer
// extracts (the package is foreign).
void CheckPackage(std::span<const BYTE> bytes, std::string_view digest);
void CheckInstaller(std::span<const BYTE> bytes);

// The license text the installer shows before it asks whether the user accepts it. Raises
// ESetupPackageError when the installer holds none.
std::string PackageLicense(std::span<const BYTE> bytes);
// Whether the installer asks for the license when it runs with these arguments: unless one
// of them accepts it, chooses the folder layout, or asks for the help or the version.
bool InstallerAsksForLicense(const std::vector<std::string>& arguments);

// The package resource `id` of a module (nullptr: the program) and its digest. Raises the
// system error when either is missing.
struct TPackageResource {
  std::span<const BYTE> Bytes;
  std::string Digest;
};
TPackageResource FindPackageResource(HMODULE module, int id);
