#include "common/ssThreadBuffers.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

TEST(TThreadBuffersPull, TakesBuffersStrictlyInTurn) {
  TThreadBuffersPull pool(3, 16, 10);
  TThreadBuffer* a = pool.Acquire();
  TThreadBuffer* b = pool.Acquire();
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a, pool.Items(0));
  EXPECT_EQ(b, pool.Items(1));
  a->Release();
  EXPECT_EQ(pool.Acquire(), pool.Items(2));
  EXPECT_EQ(pool.Acquire(), pool.Items(0));
  // b is still in flight: the turn is its, so nothing comes though none other is free either.
  EXPECT_EQ(pool.Acquire(), nullptr);
  b->Release();
  EXPECT_EQ(pool.Acquire(), pool.Items(1));
}

TEST(TThreadBuffersPull, ConsumerReleaseUnblocksAWaitingProducer) {
  TThreadBuffersPull pool(1, 8, 10000);
  TThreadBuffer* only = pool.Acquire();
  ASSERT_NE(only, nullptr);
  TThreadBuffer* taken = nullptr;
  std::thread producer([&] { taken = pool.Acquire(); });
  only->Release();
  producer.join();
  EXPECT_EQ(taken, only);
}

TEST(TThreadBuffersPull, BuffersComeFromTheFactory) {
  struct TTaggedBuffer : TThreadBuffer {
    using TThreadBuffer::TThreadBuffer;
  };
  TThreadBuffersPull pool(2, 100, 10, [](int size, DWORD timeout) {
    return std::make_unique<TTaggedBuffer>(size, timeout);
  });
  TThreadBuffer* buffer = pool.Acquire();
  ASSERT_NE(dynamic_cast<TTaggedBuffer*>(buffer), nullptr);
  EXPECT_EQ(buffer->DataSize(), 100);
  EXPECT_EQ(buffer->Data()[100], 0);  // one zero byte beyond the data
}

TEST(TThreadBuffersPullSafe, SlowsProducersByHeartbeatAge) {
  const struct {
    std::uint64_t age;
    DWORD delay;
  } cases[] = {{0, 0}, {1499, 0}, {1500, 100}, {3499, 100}, {3500, 500}, {UINT64_MAX, 500}};
  for (const auto& c : cases)
    EXPECT_EQ(TThreadBuffersPullSafe::BackPressureDelay(c.age), c.delay) << c.age;
}

// Its window has had no time to beat yet: producers go at once, not as though it hung.
TEST(TThreadBuffersPullSafe, ANewPoolHoldsNoProducerBack) {
  const TThreadBuffersPullSafe pool(2, 16, 10);
  EXPECT_EQ(pool.CurrentDelay(), 0u);
}

}  // namespace
