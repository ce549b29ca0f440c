// Participant keys: the local user and remote people never share a key,
// whatever they are called; people of one name get one key each, and the
// same roster gives the same keys again.
#include "plenum/teams/teams_participant_keys.h"

#include <gtest/gtest.h>

#include <set>

namespace plenum {
namespace {

TEST(TeamsParticipantKeys, KeepEveryPersonDistinctAndStable) {
  const std::vector<std::string> roster = {"Host", "Ana Silva", "Ana Silva", "Doe, John", "Ana Silva", "local", ""};
  const auto keys = remoteKeys(roster);
  ASSERT_EQ(keys.size(), roster.size());
  std::set<std::string> distinct(keys.begin(), keys.end());
  distinct.insert(localUserKey());
  EXPECT_EQ(distinct.size(), roster.size() + 1);
  EXPECT_EQ(remoteKeys(roster), keys);
  // A person's key does not depend on who else is in the roster.
  EXPECT_EQ(remoteKeys({"Doe, John"}).front(), keys[3]);
  EXPECT_EQ(remoteKeys({"Ana Silva"}).front(), keys[1]);
}

}  // namespace
}  // namespace plenum
