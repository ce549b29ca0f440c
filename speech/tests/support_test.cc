#include <gtest/gtest.h>
#include <malloc.h>

#include "base/manual_scheduler.h"
#include "hearken/ane_memory_utils.h"
#include "hearken/app_logger.h"
#include "hearken/asr_constants.h"
#include "memory_log.h"
#include "platform/native/journal_system_log.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>

namespace hearken {
namespace {

using platform::TensorDataType;

TEST(AppLoggerTest, WarningsAndAboveAlsoGoToStandardError) {
  auto log = std::make_shared<test::MemoryLog>();
  AppLogger logger(log, "ModelRegistry");
  testing::internal::CaptureStderr();
  logger.debug("d");
  logger.info("i");
  logger.notice("n");
  logger.warning("w");
  logger.error("");
  logger.fault("f");
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(log->lines().size(), 6u);
  EXPECT_EQ(log->lines()[3].level, platform::LogLevel::warning);
  EXPECT_EQ(log->lines()[0].subsystem, "com.hearkenworks");
  EXPECT_EQ(err.find("] i\n"), std::string::npos);
  EXPECT_EQ(err.find("] d\n"), std::string::npos);
  EXPECT_NE(err.find("[WARN] [Hearken.ModelRegistry] w\n"), std::string::npos);
  EXPECT_NE(err.find("[ERROR] [Hearken.ModelRegistry] \n"), std::string::npos);
  EXPECT_NE(err.find("[FAULT] [Hearken.ModelRegistry] f\n"), std::string::npos);
}

// The machine's own system log without a journal (a container, a minimal
// session): each warning still reaches standard error once, in the
// engine's format.
TEST(AppLoggerTest, WithoutAJournalEachWarningIsWrittenOnce) {
  if (std::filesystem::exists("/run/systemd/journal/socket")) GTEST_SKIP() << "journald runs here";
  AppLogger logger(std::make_shared<platform::native::JournalSystemLog>("qmtest"), "ModelRegistry");
  testing::internal::CaptureStderr();
  logger.warning("disk almost full");
  logger.info("routine");
  const std::string err = testing::internal::GetCapturedStderr();
  std::size_t lines = 0;
  for (std::size_t at = err.find("disk almost full"); at != std::string::npos; at = err.find("disk almost full", at + 1)) {
    ++lines;
  }
  EXPECT_EQ(lines, 1u) << err;
  EXPECT_NE(err.find("[WARN] [Hearken.ModelRegistry] disk almost full\n"), std::string::npos) << err;
  EXPECT_EQ(err.find("routine"), std::string::npos) << err;
}

TEST(AppLoggerTest, LineFormatAndDefaultSubsystem) {
  setenv("TZ", "UTC", 1);
  tzset();
  base::ManualScheduler clock(base::SystemTime(std::chrono::milliseconds(((14 * 60 + 3) * 60 + 7) * 1000LL + 250)));
  EXPECT_EQ(AppLogger::formatStderrLine(AppLogger::Level::warning, "ModelRegistry", "M", clock),
            "[14:03:07.250] [WARN] [Hearken.ModelRegistry] M\n");

  AppLogger before(nullptr, "A");
  AppLogger::setDefaultSubsystem("org.example.other");
  AppLogger after(nullptr, "A");
  AppLogger::setDefaultSubsystem("com.hearkenworks");
  EXPECT_EQ(before.subsystem(), "com.hearkenworks");
  EXPECT_EQ(after.subsystem(), "org.example.other");
  EXPECT_FALSE(AppLogger::levelFromRaw(6));
  EXPECT_EQ(AppLogger::levelFromRaw(3), AppLogger::Level::warning);
}

// While it lives, the C library hands out dirty memory: every block it
// allocates is filled with the complement of `byte`, every block it frees
// with `byte`. Fresh pages from the system are zero, so a zero fill that was
// left out would not show without it.
class DirtyAllocations {
 public:
  explicit DirtyAllocations(int byte) { mallopt(M_PERTURB, byte); }
  ~DirtyAllocations() {
    const char* configured = std::getenv("MALLOC_PERTURB_");
    mallopt(M_PERTURB, configured ? std::atoi(configured) : 0);
  }
  DirtyAllocations(const DirtyAllocations&) = delete;
  DirtyAllocations& operator=(const DirtyAllocations&) = delete;
};

bool anyByteSet(const void* data, std::size_t size) {
  const auto* bytes = static_cast<const unsigned char*>(data);
  return std::any_of(bytes, bytes + size, [](unsigned char b) { return b != 0; });
}

TEST(AlignedArrayTest, StridesAndAllocationSizes) {
  const DirtyAllocations dirty(0x5a);
  struct Case {
    ANEMemoryUtils::Shape shape;
    TensorDataType type;
    ANEMemoryUtils::Shape strides;
    std::size_t bytes;
  } cases[] = {
      {{1, 240000}, TensorDataType::float32, {240000, 1}, 960000},
      {{1}, TensorDataType::int32, {1}, 64},
      {{3, 5}, TensorDataType::float32, {16, 1}, 192},
      {{7}, TensorDataType::float16, {1}, 64},
      {{2, 1, 640}, TensorDataType::float32, {640, 640, 1}, 5120},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ANEMemoryUtils::calculateOptimalStrides(c.shape), c.strides);
    EXPECT_EQ(ANEMemoryUtils::allocationSize(c.shape, c.type), c.bytes);
    {
      // An array of the same shape made without the zero fill comes back
      // dirty; else the check below would prove nothing.
      const auto unfilled = ANEMemoryUtils::createAlignedArray(c.shape, c.type, false);
      ASSERT_TRUE(anyByteSet(unfilled.data(), c.bytes)) << "the allocator handed out clean memory";
    }
    auto tensor = ANEMemoryUtils::createAlignedArray(c.shape, c.type, true);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(tensor.data()) % 64, 0u);
    EXPECT_FALSE(anyByteSet(tensor.data(), c.bytes)) << "padding included, every byte reads 0";
  }
  auto t = ANEMemoryUtils::createAlignedArray({3, 5}, TensorDataType::float32, true);
  EXPECT_EQ(t.byteOffset(5), 64);  // element (1, 0)
  EXPECT_TRUE(ANEMemoryUtils::calculateOptimalStrides({}).empty());
}

TEST(AlignedArrayTest, Float16ConversionHonoursBothStrideLists) {
  // A source with dense strides, a destination padded to 16: every element
  // must land at its own logical place.
  auto source = platform::Tensor::zeros({3, 5}, TensorDataType::float32);
  for (int i = 0; i < 15; ++i) source.set(i, i * 0.5);
  auto half = ANEMemoryUtils::convertToFloat16(source);
  EXPECT_EQ(half.dataType(), TensorDataType::float16);
  EXPECT_EQ(half.strides(), (ANEMemoryUtils::Shape{16, 1}));
  for (int i = 0; i < 15; ++i) EXPECT_EQ(half.get(i), i * 0.5);
  EXPECT_THROW(ANEMemoryUtils::convertToFloat16(half), ANEMemoryError);
}

TEST(AlignedArrayTest, ZeroCopyViewChecksBoundsAndSharesMemory) {
  auto source = ANEMemoryUtils::createAlignedArray({4, 16}, TensorDataType::float32, true);
  auto view = ANEMemoryUtils::createZeroCopyView(source, 16, {2, 16});
  view.set(0, 3.0);
  EXPECT_EQ(source.get(16), 3.0);
  struct Bad {
    std::int64_t offset;
    ANEMemoryUtils::Shape shape;
  } bad[] = {{-1, {1, 16}}, {0, {0, 16}}, {0, {-2, 16}}, {49, {1, 16}}, {0, {5, 16}}};
  for (const auto& b : bad) {
    EXPECT_THROW(ANEMemoryUtils::createZeroCopyView(source, b.offset, b.shape), ANEMemoryError) << b.offset;
  }
  EXPECT_NO_THROW(ANEMemoryUtils::createZeroCopyView(source, 48, {1, 16}));
}

TEST(AlignedArrayTest, StrideAwareCopyBetweenLayouts) {
  auto dense = platform::Tensor::zeros({2, 3, 5}, TensorDataType::float32);
  for (int i = 0; i < 30; ++i) dense.set(i, i + 1);
  auto padded = ANEMemoryUtils::createAlignedArray({2, 3, 5}, TensorDataType::float32, true);
  ANEMemoryUtils::strideAwareCopy(dense, padded);
  for (int i = 0; i < 30; ++i) EXPECT_EQ(padded.get(i), i + 1);
  auto other = ANEMemoryUtils::createAlignedArray({2, 3, 5}, TensorDataType::float32, true);
  ANEMemoryUtils::strideAwareCopy(padded, other);
  for (int i = 0; i < 30; ++i) EXPECT_EQ(other.get(i), i + 1);
  auto wrong = ANEMemoryUtils::createAlignedArray({2, 3, 4}, TensorDataType::float32, true);
  EXPECT_THROW(ANEMemoryUtils::strideAwareCopy(dense, wrong), ANEMemoryError);
}

TEST(ASRConstantsTest, FrameAndSampleArithmetic) {
  EXPECT_EQ(ASRConstants::calculateEncoderFrames(1), 1);
  EXPECT_EQ(ASRConstants::calculateEncoderFrames(1280), 1);
  EXPECT_EQ(ASRConstants::calculateEncoderFrames(1281), 2);
  EXPECT_EQ(ASRConstants::calculateEncoderFrames(0), 0);
  EXPECT_EQ(ASRConstants::minimumRequiredSamples(16000), 4800);
  EXPECT_EQ(ASRConstants::minimumRequiredSamples(44100), 13230);
}

}  // namespace
}  // namespace hearken
