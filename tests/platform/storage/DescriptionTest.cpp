// Faulty drive descriptions and device maps are refused with the file, line and fault named.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/storage/DeviceMap.h"
#include "platform/storage/EmulatedDriveDescription.h"
#include "platform/win32/Exceptions.h"
#include "tests/support/HostileFiles.h"

namespace {

// Writes the text to a temporary file named by the process id, loads it, and returns the message
// of the Exception thrown. When nothing is thrown it returns an empty string, on which every find
// in the tests fails. The file is removed both after a normal return and after a caught Exception.
std::string ErrorOf(void (*load)(const std::string&), const std::string& text) {
  auto path = std::filesystem::temp_directory_path() /
              ("storage-description-" + std::to_string(::getpid()));
  std::ofstream(path) << text;
  std::string message;
  try {
    load(path.string());
  } catch (const Exception& e) {
    message = e.Message();
  }
  std::filesystem::remove(path);
  return message;
}

// These wrappers give both loaders the signature ErrorOf and the special-file loop take, and
// discard what the loaders return.
void LoadDescription(const std::string& path) { storage::LoadEmulatedDriveDescription(path); }
void LoadMap(const std::string& path) { storage::DeviceMap::FromFile(path); }

TEST(Descriptions, FaultyLinesAreNamed) {
  struct Case {
    const char* line;
    const char* fault;
  } cases[] = {
      {"sectors = 12x", "not a decimal number"},
      {"identify 300 = 0001", "IDENTIFY has words 0 to 255"},
      {"fault = read 20-10", "ends before it starts"},
      {"fault = read 5 sense 03/11", "KK/AA/QQ"},
      {"fault = smoke 5", "unknown fault kind"},
      {"fault = slow 5 delay", "needs a value"},
      {"ata = firewire", "unknown ATA road"},
      {"log 06 = 01 zz", "not a hexadecimal number"},
      {"colour = blue", "unknown key"},
      {"no equals sign", "key = value"},
      {"time scale = 1e300", "time scale must be a positive number up to 1000"},
      {"time scale = 0", "time scale must be a positive number"},
      {"fault = slow 5 delay 3600001", "a delay is at most 3600000 ms"},
      {"rate = 180", "FIRST[-LAST] MB/s"},
      {"rate = 180-0 MB/s", "\"0\" is not a positive rate"},
      {"rate = fast MB/s", "\"fast\" is not a positive rate"},
  };
  for (const auto& c : cases) {
    std::string message = ErrorOf(LoadDescription, std::string("image = a.img\n") + c.line + "\n");
    EXPECT_NE(message.find(c.fault), std::string::npos) << c.line << " gave: " << message;
    EXPECT_NE(message.find(":2:"), std::string::npos) << message;
  }
  // The faults below concern the whole description, not one line, so only the fault's wording is
  // checked.
  EXPECT_NE(ErrorOf(LoadDescription, "sectors = 10\n").find("no image"), std::string::npos);
  EXPECT_NE(ErrorOf(LoadDescription, "image = a.img\nsectors = 10\nsector size = 1000\n")
                .find("power of two"),
            std::string::npos);
  // 2147483648 is 2^31, past the largest allowed size of 65536, and is refused even though max
  // transfer is set large enough to hold it.
  EXPECT_NE(ErrorOf(LoadDescription,
                    "image = a.img\nsectors = 10\nmax transfer = 4294967295\n"
                    "sector size = 2147483648\n")
                .find("power of two from 512 to 65536"),
            std::string::npos);
  // 18014398509481984 is 2^54 sectors, which at 512 bytes each makes 2^63 bytes, one past the
  // largest signed 64-bit offset.
  EXPECT_NE(ErrorOf(LoadDescription, "image = a.img\nsectors = 18014398509481984\n")
                .find("larger than an image file can hold"),
            std::string::npos);
}

TEST(Descriptions, TheRateFallsLinearlyFromTheFirstLBAToTheLast) {
  storage::EmulatedDriveDescription d;
  d.sectors = 2000001;
  // The description is read before any rate is set, so it gives 0 ms.
  EXPECT_EQ(d.MediaMilliseconds(0, 2000), 0.0);  // no rate: the surface takes no time
  d.rate = {200, 100};
  const struct {
    ULONGLONG lba;
    double mbps;  // where the command's middle lies
  } cases[] = {{0, 200}, {1000000 - 1000, 150}, {2000001 - 2000, 100}};
  for (const auto& c : cases) {
    // 2000 sectors are 1 024 000 bytes.
    EXPECT_NEAR(d.MediaMilliseconds(c.lba, 2000), 1.024e6 / (c.mbps * 1e6) * 1000, 0.01) << c.lba;
  }
}

TEST(Descriptions, ImagesAndTransferLimitsAreRefusedAtTheirLine) {
  const std::string fifo =
      (std::filesystem::temp_directory_path() / ("storage-fifo-" + std::to_string(::getpid())))
          .string();
  // The FIFO lets the test check that a named pipe is refused as an image and is not opened for
  // reading.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string folder = std::filesystem::temp_directory_path().string();
  struct Case {
    std::string text;
    const char* fault;
    const char* line;
  } cases[] = {
      {"sectors = 10\nimage = /dev/zero\n", "the image /dev/zero is not a regular file", ":2:"},
      {"image = " + folder + "\n", "is not a regular file", ":1:"},
      {"image = " + fifo + "\n", "is not a regular file", ":1:"},
      {"image = a.img\nsectors = 10\nmax transfer = 0\n", "max transfer must be above 0", ":3:"},
      {"image = a.img\nsectors = 10\nsector size = 4096\nmax transfer = 2048\n",
       "the sector size (4096) exceeds the largest transfer (2048)", ":4:"},
      {"image = a.img\nmax transfer = 2048\nsectors = 10\nsector size = 4096\n",
       "exceeds the largest transfer", ":4:"},
      {"image = a.img\nsectors = 10\nsector size = 2097152\n",
       "exceeds the largest transfer (1048576)", ":3:"},
  };
  for (const auto& c : cases) {
    const std::string message = ErrorOf(LoadDescription, c.text);
    EXPECT_NE(message.find(c.fault), std::string::npos) << c.text << " gave: " << message;
    EXPECT_NE(message.find(c.line), std::string::npos) << message;
  }
  std::filesystem::remove(fifo);
}

TEST(Descriptions, SpecialFilesAreRefusedPromptly) {
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("storage-special-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  // Each special file from SpecialFiles is given to both loaders inside FailureWithin. The
  // returned message must say "cannot read", name what was loaded and the path, and say the file
  // is not a regular file.
  for (const std::string& special : SpecialFiles(folder)) {
    for (const auto& [load, what] : {std::pair{&LoadDescription, "the drive description"},
                                     std::pair{&LoadMap, "the device map"}}) {
      const std::string message = FailureWithin(special, [&] { load(special); });
      EXPECT_NE(message.find(std::string("cannot read ") + what + " " + special), std::string::npos)
          << message;
      EXPECT_NE(message.find("not a regular file"), std::string::npos) << message;
    }
  }
  std::filesystem::remove_all(folder);
}

TEST(Descriptions, AMapThatIsAFolderIsRefused) {
  const std::string folder = std::filesystem::temp_directory_path().string();
  try {
    // The temporary folder itself is passed, so the exact message, naming the path as a folder,
    // can be compared whole.
    storage::DeviceMap::FromFile(folder);
    FAIL() << "a folder is no map";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "the device map " + folder + " is a folder, not a file");
  }
}

TEST(Descriptions, FaultyMapLinesAreNamed) {
  struct Case {
    const char* line;
    const char* fault;
  } cases[] = {
      {"Tape0 = t.drive", "unknown entry"},
      {"D: = extent=0:1", "DISK:START:LENGTH"},
      {"D: = type=floppy", "unknown volume type"},
      {"D: = label", "is not key=value"},
  };
  for (const auto& c : cases) {
    std::string message =
        ErrorOf(LoadMap, std::string("PhysicalDrive0 = a.drive\n") + c.line + "\n");
    EXPECT_NE(message.find(c.fault), std::string::npos) << c.line << " gave: " << message;
    EXPECT_NE(message.find(":2:"), std::string::npos) << message;
  }
}

}  // namespace
