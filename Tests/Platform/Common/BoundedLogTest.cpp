#include <Platform/Common/BoundedLog.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

// A record given more entries than it keeps holds the most recent ones,
// oldest first, counts every one, and starts anew when cleared.
TEST(BoundedLogTest, KeepsTheMostRecentAndCountsAll) {
  platform::BoundedLog<std::string, 3> Log;
  for (int I = 1; I <= 5; I++) {
    Log.push_back(std::to_string(I));
  }
  EXPECT_EQ(Log, (std::vector<std::string>{"3", "4", "5"}));
  EXPECT_EQ(Log.front(), "3");
  EXPECT_EQ(Log.back(), "5");
  EXPECT_EQ(Log.Recorded(), 5u);
  EXPECT_EQ(Log.Dropped(), 2u);
  EXPECT_EQ(Log.emplace_back(3, 'x'), "xxx");
  EXPECT_EQ(Log.ToVector(), (std::vector<std::string>{"4", "5", "xxx"}));
  Log.clear();
  EXPECT_TRUE(Log.empty());
  EXPECT_EQ(Log.Recorded(), 0u);
}
