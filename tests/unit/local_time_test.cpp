/*
 * Checks that GetLocalTimeStamp gives the current wall-clock time, to the millisecond, in the zone
 * named by TZ. The fixture saves TZ before each test and restores or removes it afterwards. Each
 * case sets a zone and takes the stamp between two real-time readings. It then turns the stamp's
 * fields back into a UTC instant for the comparison.
 */
#include "platform/local_time.h"

#include <gtest/gtest.h>
#include <time.h>

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

// Sets the time zone for one test and puts the old one back.
class LocalTime : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* pOld = std::getenv("TZ");
    m_bHadZone = pOld != nullptr;
    if (m_bHadZone) m_oldZone = pOld;
  }
  void TearDown() override {
    if (m_bHadZone) {
      setenv("TZ", m_oldZone.c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    // Without tzset the C library may keep converting with the zone it read before TZ changed.
    tzset();
  }
  static void UseZone(const char* pZone) {
    setenv("TZ", pZone, 1);
    tzset();
  }

 private:
  bool m_bHadZone = false;
  std::string m_oldZone;
};

int64_t RealTimeMilliseconds() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return int64_t(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// The stamp's fields read back as a UTC instant, in milliseconds.
int64_t FieldsAsUtcMilliseconds(const TimeStamp& ts) {
  tm parts{};
  parts.tm_year = ts.year - 1900;
  parts.tm_mon = ts.month - 1;
  parts.tm_mday = ts.day;
  parts.tm_hour = ts.hour;
  parts.tm_min = ts.minute;
  parts.tm_sec = ts.second;
  return int64_t(timegm(&parts)) * 1000 + ts.millisecond;
}

}  // namespace

TEST_F(LocalTime, IsTheCurrentTimeInTheLocalZoneWithMilliseconds) {
  struct Case {
    const char* zone;
    int64_t nOffsetSeconds;  // local time minus UTC
  };
  const Case cases[] = {{"UTC0", 0}, {"XYZ-05:30", 19800}, {"ABC+08", -28800}};
  for (const Case& c : cases) {
    UseZone(c.zone);
    const int64_t nBefore = RealTimeMilliseconds();
    TimeStamp ts;
    GetLocalTimeStamp(ts);
    const int64_t nAfter = RealTimeMilliseconds();

    EXPECT_GE(ts.month, 1);
    EXPECT_LE(ts.month, 12);
    EXPECT_LT(ts.millisecond, 1000);
    // POSIX TZ offsets count west as positive, so XYZ-05:30 is 19800 s ahead of UTC: a stamp
    // reading 12:00 local becomes 06:30 UTC after this subtraction.
    const int64_t nStamp = FieldsAsUtcMilliseconds(ts) - c.nOffsetSeconds * 1000;
    EXPECT_GE(nStamp, nBefore) << c.zone;
    EXPECT_LE(nStamp, nAfter) << c.zone;
  }
}
