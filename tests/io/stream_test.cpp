#include "io/stream.h"

#include <gtest/gtest.h>

TEST(MemoryStream, NewStreamIsEmpty) {
  TStream s;
  uint8_t b = 0;
  EXPECT_EQ(s.Read(&b, 1), 0u);
  EXPECT_EQ(s.GetSize(), 0u);
  EXPECT_EQ(s.GetCapacity(), 0u);
}
