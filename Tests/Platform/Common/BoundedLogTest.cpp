#include <Platform/Common/BoundedLog.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

// A record given more entries than it keeps holds the most recent ones,
// oldest first, and counts every one; a mark taken from the count finds the
// entries given after it, as far as they are kept, across a clear too.
TEST(BoundedLogTest, KeepsTheMostRecentAndCountsAll) {
  platform::BoundedLog<std::string, 3> Log;
  for (int I = 1; I <= 5; I++) {
    Log.push_back(std::to_string(I));
  }
  EXPECT_EQ(Log, (std::vector<std::string>{"3", "4", "5"}));
  EXPECT_EQ(Log.front(), "3");
  EXPECT_EQ(Log.back(), "5");
  EXPECT_EQ(Log.Recorded(), 5u);
  EXPECT_EQ(Log.Since(1), (std::vector<std::string>{"3", "4", "5"}));  // 2 has dropped out
  EXPECT_EQ(Log.Since(4), (std::vector<std::string>{"5"}));
  EXPECT_TRUE(Log.Since(5).empty());
  EXPECT_EQ(Log.emplace_back(3, 'x'), "xxx");
  EXPECT_EQ(Log.ToVector(), (std::vector<std::string>{"4", "5", "xxx"}));
  uint64_t Mark = Log.Recorded();
  Log.clear();
  EXPECT_TRUE(Log.empty());
  Log.push_back("7");
  EXPECT_EQ(Log.Recorded(), 7u);
  EXPECT_EQ(Log.Since(Mark), (std::vector<std::string>{"7"}));
}
