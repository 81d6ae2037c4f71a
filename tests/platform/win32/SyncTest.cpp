#include <gtest/gtest.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "harness/TempFolder.h"
#include "platform/win32/Errors.h"
#include "platform/win32/ExchangeLock.h"
#include "platform/win32/SharedMemory.h"
#include "platform/win32/Sync.h"

extern char** environ;

namespace {

struct NotWaitable : KernelObject {};

// Each test gets its own runtime folder, so named objects of other tests never meet.
class Sync : public ::testing::Test {
 protected:
  void TearDown() override {
    for (HANDLE handle : FHandles) CloseHandle(handle);
  }

  HANDLE Keep(HANDLE handle) {
    EXPECT_NE(handle, nullptr);
    FHandles.push_back(handle);
    return handle;
  }

  // Runs the helper program and returns its exit status.
  static int RunChild(const std::string& command, const std::string& name) {
    std::string program =
        (std::filesystem::read_symlink("/proc/self/exe").parent_path() / "win32_sync_child")
            .string();
    std::vector<char*> args{program.data(), const_cast<char*>(command.c_str()),
                            const_cast<char*>(name.c_str()), nullptr};
    pid_t child = 0;
    if (posix_spawn(&child, program.c_str(), nullptr, nullptr, args.data(), environ) != 0)
      return -1;
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  TempFolder FRuntime;
  ScopedVariable FRuntimeVariable{"DRIVEBENCH_RUNTIME_DIR", FRuntime.Path()};
  std::vector<HANDLE> FHandles;
};

TEST_F(Sync, WaitAnyGivesTheFirstSignalledObjectAndConsumesOnlyAutoReset) {
  HANDLE autoReset = Keep(CreateEventA(nullptr, FALSE, FALSE, nullptr));
  HANDLE manual = Keep(CreateEventA(nullptr, TRUE, FALSE, nullptr));
  HANDLE both[] = {autoReset, manual};

  EXPECT_EQ(WaitForMultipleObjects(2, both, FALSE, 0), WAIT_TIMEOUT);
  SetEvent(manual);
  SetEvent(autoReset);
  EXPECT_EQ(WaitForMultipleObjects(2, both, FALSE, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForMultipleObjects(2, both, FALSE, 0), WAIT_OBJECT_0 + 1);
  EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_OBJECT_0);
  ResetEvent(manual);
  EXPECT_EQ(WaitForMultipleObjects(2, both, FALSE, 10), WAIT_TIMEOUT);
}

TEST_F(Sync, WaitAllTakesEveryObjectOrNone) {
  HANDLE first = Keep(CreateEventA(nullptr, FALSE, FALSE, nullptr));
  HANDLE second = Keep(CreateEventA(nullptr, FALSE, FALSE, nullptr));
  HANDLE semaphore = Keep(CreateSemaphoreA(nullptr, 1, 1, nullptr));
  HANDLE all[] = {first, second, semaphore};

  SetEvent(first);
  EXPECT_EQ(WaitForMultipleObjects(3, all, TRUE, 10), WAIT_TIMEOUT);
  // Nothing was taken by the failed wait.
  EXPECT_EQ(WaitForSingleObject(first, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(semaphore, 0), WAIT_OBJECT_0);
  ReleaseSemaphore(semaphore, 1, nullptr);

  SetEvent(first);
  SetEvent(second);
  EXPECT_EQ(WaitForMultipleObjects(3, all, TRUE, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForMultipleObjects(3, all, FALSE, 0), WAIT_TIMEOUT);
}

TEST_F(Sync, WaiterOnAnotherThreadWakesWhenSignalled) {
  HANDLE event = Keep(CreateEventA(nullptr, FALSE, FALSE, nullptr));
  HANDLE done = Keep(CreateEventA(nullptr, TRUE, FALSE, nullptr));
  DWORD result = WAIT_FAILED;
  std::thread waiter([&] {
    HANDLE both[] = {event, done};
    result = WaitForMultipleObjects(2, both, TRUE, INFINITE);
  });
  SetEvent(event);
  SetEvent(done);
  waiter.join();
  EXPECT_EQ(result, WAIT_OBJECT_0);
}

TEST_F(Sync, BadHandlesAndArgumentsFail) {
  HANDLE probe = InsertHandle(std::make_shared<NotWaitable>());
  HANDLE event = Keep(CreateEventA(nullptr, TRUE, TRUE, nullptr));
  for (HANDLE bad : {HANDLE{}, INVALID_HANDLE_VALUE, probe}) {
    SetLastError(0);
    EXPECT_EQ(WaitForSingleObject(bad, 0), WAIT_FAILED);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  }
  HANDLE twice[] = {event, event};
  EXPECT_EQ(WaitForMultipleObjects(2, twice, TRUE, 0), WAIT_FAILED);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_FALSE(SetEvent(probe));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  CloseHandle(probe);
}

TEST_F(Sync, NamedEventsAreOneObjectInTheProcess) {
  HANDLE created = Keep(CreateEventA(nullptr, TRUE, FALSE, "Progress"));
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
  HANDLE again = Keep(CreateEventA(nullptr, TRUE, FALSE, "Progress"));
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  HANDLE opened = Keep(OpenEventA(EVENT_ALL_ACCESS, FALSE, "Progress"));
  SetEvent(again);
  EXPECT_EQ(WaitForSingleObject(opened, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(created, 0), WAIT_OBJECT_0);

  EXPECT_EQ(OpenEventA(EVENT_ALL_ACCESS, FALSE, "Missing"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  // One namespace for all kinds of objects.
  EXPECT_EQ(CreateSemaphoreA(nullptr, 0, 1, "Progress"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST_F(Sync, SemaphoreCountsUpToItsMaximum) {
  HANDLE semaphore = Keep(CreateSemaphoreA(nullptr, 0, 2, nullptr));
  LONG previous = -1;
  EXPECT_TRUE(ReleaseSemaphore(semaphore, 2, &previous));
  EXPECT_EQ(previous, 0);
  EXPECT_FALSE(ReleaseSemaphore(semaphore, 1, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_TOO_MANY_POSTS);
  EXPECT_EQ(WaitForSingleObject(semaphore, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(semaphore, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(semaphore, 0), WAIT_TIMEOUT);
  EXPECT_EQ(CreateSemaphoreA(nullptr, 3, 2, nullptr), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

// The same rules for a mutex of the process and one shared by name.
class MutexKinds : public Sync, public ::testing::WithParamInterface<const char*> {
 protected:
  HANDLE MakeMutex(BOOL owned) {
    const char* name = GetParam();
    return Keep(CreateMutexA(nullptr, owned, *name ? name : nullptr));
  }
  static DWORD WaitOnOtherThread(HANDLE mutex) {
    DWORD result = WAIT_FAILED;
    std::thread([&] { result = WaitForSingleObject(mutex, 0); }).join();
    return result;
  }
};

TEST_P(MutexKinds, OwnerTakesItAgainOthersWaitUntilFullyReleased) {
  HANDLE mutex = MakeMutex(TRUE);
  EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitOnOtherThread(mutex), WAIT_TIMEOUT);
  EXPECT_TRUE(ReleaseMutex(mutex));
  EXPECT_EQ(WaitOnOtherThread(mutex), WAIT_TIMEOUT);
  EXPECT_TRUE(ReleaseMutex(mutex));
  EXPECT_FALSE(ReleaseMutex(mutex));
  EXPECT_EQ(GetLastError(), ERROR_NOT_OWNER);
}

TEST_P(MutexKinds, MutexOfAnEndedThreadIsTakenAsAbandoned) {
  HANDLE mutex = MakeMutex(FALSE);
  std::thread([&] { EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_OBJECT_0); }).join();
  EXPECT_EQ(WaitForSingleObject(mutex, INFINITE), WAIT_ABANDONED);
  EXPECT_TRUE(ReleaseMutex(mutex));
  EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_OBJECT_0);
  EXPECT_TRUE(ReleaseMutex(mutex));
}

INSTANTIATE_TEST_SUITE_P(Sync, MutexKinds, ::testing::Values("", "Disk0_mutex"),
                         [](const auto& info) { return *info.param ? "Named" : "Unnamed"; });

TEST_F(Sync, NamedMutexIsSharedWithOtherProcesses) {
  HANDLE mutex = Keep(CreateMutexA(nullptr, FALSE, "Bench/Disk:0"));
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
  ASSERT_EQ(WaitForSingleObject(mutex, 0), WAIT_OBJECT_0);
  EXPECT_EQ(RunChild("try-mutex", "Bench/Disk:0"), 1);
  ASSERT_TRUE(ReleaseMutex(mutex));
  EXPECT_EQ(RunChild("try-mutex", "Bench/Disk:0"), 0);
}

TEST_F(Sync, MutexLeftByAnEndedProcessIsTakenAsAbandoned) {
  HANDLE mutex = Keep(CreateMutexA(nullptr, FALSE, "Setup"));
  ASSERT_EQ(RunChild("hold-mutex", "Setup"), 0);
  EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_ABANDONED);
  EXPECT_EQ(RunChild("try-mutex", "Setup"), 1);
  EXPECT_TRUE(ReleaseMutex(mutex));
}

TEST_F(Sync, RuntimeFoldersKeepNamesApart) {
  HANDLE mutex = Keep(CreateMutexA(nullptr, TRUE, "Setup"));
  TempFolder other;
  FRuntimeVariable.Set(other.Path());
  EXPECT_EQ(RunChild("try-mutex", "Setup"), 10);
  FRuntimeVariable.Set(FRuntime.Path());
  EXPECT_EQ(RunChild("try-mutex", "Setup"), 1);
  ReleaseMutex(mutex);
}

TEST_F(Sync, WaitAllTakesASharedMutexOnlyTogetherWithTheRest) {
  HANDLE mutex = Keep(CreateMutexA(nullptr, FALSE, "Setup"));
  HANDLE event = Keep(CreateEventA(nullptr, FALSE, FALSE, nullptr));
  HANDLE both[] = {mutex, event};
  EXPECT_EQ(WaitForMultipleObjects(2, both, TRUE, 10), WAIT_TIMEOUT);
  EXPECT_EQ(RunChild("try-mutex", "Setup"), 0);
  SetEvent(event);
  EXPECT_EQ(WaitForMultipleObjects(2, both, TRUE, 0), WAIT_OBJECT_0);
  EXPECT_EQ(RunChild("try-mutex", "Setup"), 1);
  ReleaseMutex(mutex);
}

TEST_F(Sync, SharedMemoryIsSeenByOtherProcessesAndGoesWithItsLastUser) {
  HANDLE mapping =
      CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 4, "Bench_mem");
  ASSERT_NE(mapping, nullptr);
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
  auto* value = static_cast<std::uint32_t*>(MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, 4));
  ASSERT_NE(value, nullptr);
  *value = 41;
  EXPECT_EQ(RunChild("bump-memory", "Bench_mem"), 0);
  EXPECT_EQ(*value, 42u);

  // The view keeps the mapping after its handle is closed.
  CloseHandle(mapping);
  EXPECT_EQ(RunChild("bump-memory", "Bench_mem"), 0);
  EXPECT_EQ(*value, 43u);
  EXPECT_TRUE(UnmapViewOfFile(value));
  EXPECT_FALSE(UnmapViewOfFile(value));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_ADDRESS);

  EXPECT_EQ(OpenFileMappingA(FILE_MAP_WRITE, FALSE, "Bench_mem"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(RunChild("bump-memory", "Bench_mem"), 10);
}

TEST_F(Sync, MemoryLeftByACrashedProcessIsMadeAfresh) {
  ASSERT_EQ(RunChild("leave-memory", "Bench_mem"), 0);
  HANDLE mapping =
      Keep(CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 4, "Bench_mem"));
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
  auto* value = static_cast<std::uint32_t*>(MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0));
  ASSERT_NE(value, nullptr);
  EXPECT_EQ(*value, 0u);
  UnmapViewOfFile(value);
}

}  // namespace

TEST(ExchangeLock, OneThreadAtATimeAndWaitersGetIt) {
  ExchangeLock lock;
  long counter = 0;
  bool handedOver = false;
  lock.lock();
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 20000; ++i) {
        std::lock_guard guard(lock);
        EXPECT_TRUE(handedOver);
        ++counter;
      }
    });
  handedOver = true;  // the threads find the lock taken until here
  lock.unlock();
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(counter, 80000);
}
