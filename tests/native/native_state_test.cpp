// The shared state's operations: a claim takes only a free slot and only
// what the live settings allow, a completion finds only its own uncompleted
// delivery and hands out its account only while that is still the live one,
// and a broken lock answers like a refusal.
#include "lib/native_state.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace tovik {
namespace {

// Only the server and token vary; the other three fields are fixed, so accounts built here differ
// from one another in those two fields alone.
AppConfig account(std::string server, std::string token) {
  return AppConfig{std::move(server), std::move(token), false, "00:00", "00:00"};
}

// The settings each NativeState below starts with, so "live" in these cases means same server as
// kLive with its non-empty token.
const AppConfig kLive = account("https://a.example", "tok");

// The lock is held while an exception leaves the scope, so the guard is released during unwinding;
// the tests below rely on this leaving the Guarded in the broken state they then probe.
template <class T>
void break_lock(Guarded<T>& guarded) {
  try {
    auto held = guarded.lock();
    throw std::runtime_error("holder failed");
  } catch (const std::runtime_error&) {
  }
}

TEST(NativeState, ClaimTakesOnlyAFreeSlotThatTheLiveSettingsAllow) {
  NativeState state(std::nullopt, kLive);
  const AppConfig* seen = nullptr;
  // The rule receives the live settings, and its false answer refuses the claim even though the
  // slot is free, so nothing is stored.
  EXPECT_FALSE(state.claim({"m1", kLive, false}, [&](const AppConfig& live) {
    seen = &live;
    return false;
  }));
  // seen points at the rule's argument, which shows the rule was called and with settings equal to
  // kLive.
  ASSERT_NE(seen, nullptr);
  EXPECT_EQ(*seen, kLive);
  EXPECT_FALSE(state.delivery_present());

  EXPECT_TRUE(state.claim({"m1", kLive, false}, [](const AppConfig&) { return true; }));
  EXPECT_TRUE(state.delivery_present());
  // While m1 holds the slot, any second claim is refused, including one with no account and no
  // rule; the slot keeps m1.
  EXPECT_FALSE(state.claim({"demo", std::nullopt, false}));
  // The first dereference takes the guard from the lock result, the second the optional slot it
  // guards.
  EXPECT_EQ((**state.active_delivery.lock())->id, "m1");

  // Freeing empties the slot, so the account-less demo claim that failed before now succeeds
  // without any rule.
  state.free_delivery();
  EXPECT_FALSE(state.delivery_present());
  EXPECT_TRUE(state.claim({"demo", std::nullopt, false}));
}

TEST(NativeState, CompletionFindsItsOwnDeliveryOnceWithTheAccountWhileLive) {
  struct Case {
    const char* name;
    std::optional<ActiveDelivery> slot;
    std::string id;
    bool found;
    std::optional<AppConfig> receipt_account;
  };
  // Each differs from kLive in one field, and either difference makes the stored account no longer
  // live, so completion still finds the delivery but hands out no account.
  const AppConfig other_token = account(kLive.server_url, "old");
  const AppConfig other_server = account("https://b.example", kLive.token);
  // Found only when the slot holds an uncompleted delivery with the same id; the demonstration has
  // no account, so it never yields one.
  const Case cases[] = {
      {"live account", ActiveDelivery{"m1", kLive, false}, "m1", true, kLive},
      {"token changed since", ActiveDelivery{"m1", other_token, false}, "m1", true, std::nullopt},
      {"server changed since", ActiveDelivery{"m1", other_server, false}, "m1", true, std::nullopt},
      {"demonstration", ActiveDelivery{"demo", std::nullopt, false}, "demo", true, std::nullopt},
      {"another id", ActiveDelivery{"m1", kLive, false}, "m2", false, std::nullopt},
      {"already completed", ActiveDelivery{"m1", kLive, true}, "m1", false, std::nullopt},
      {"empty slot", std::nullopt, "m1", false, std::nullopt},
  };
  for (const Case& c : cases) {
    NativeState state(std::nullopt, kLive);
    **state.active_delivery.lock() = c.slot;
    auto completion = state.complete(c.id);
    ASSERT_EQ(completion.has_value(), c.found) << c.name;
    if (!c.found) continue;
    EXPECT_EQ(completion->live_account, c.receipt_account) << c.name;
    // Completion marks the delivery completed rather than freeing it, which is why a second
    // completion of the same id finds nothing.
    EXPECT_TRUE((**state.active_delivery.lock())->completed) << c.name;
    EXPECT_FALSE(state.complete(c.id)) << c.name << ": completed twice";
  }
}

TEST(NativeState, CompleteCurrentMarksOnlyAnUncompletedDelivery) {
  NativeState state(std::nullopt, kLive);
  // An empty slot gives nothing to mark.
  EXPECT_FALSE(state.complete_current());
  **state.active_delivery.lock() = ActiveDelivery{"m1", kLive, false};
  EXPECT_TRUE(state.complete_current());
  EXPECT_FALSE(state.complete_current());
  // complete_current set the same completed flag, so completing m1 by id is refused afterwards.
  EXPECT_FALSE(state.complete("m1"));
  EXPECT_TRUE(state.delivery_present());  // freeing is the caller's step
}

TEST(NativeState, LiveAccountNeedsTheSameServerAndANonEmptyToken) {
  NativeState state(std::nullopt, kLive);
  EXPECT_TRUE(state.is_live(kLive));
  EXPECT_FALSE(state.is_live(account(kLive.server_url, "other")));
  EXPECT_FALSE(state.is_live(account("https://b.example", kLive.token)));
  NativeState signed_out(std::nullopt, account(kLive.server_url, ""));
  // The token is empty on both sides, so it matches yet is still not live.
  EXPECT_FALSE(signed_out.is_live(account(kLive.server_url, "")));
  EXPECT_EQ(state.settings_snapshot(), kLive);
}

TEST(NativeState, BrokenLocksAnswerLikeRefusals) {
  NativeState settings_broken(std::nullopt, kLive);
  **settings_broken.active_delivery.lock() = ActiveDelivery{"m1", kLive, false};
  // With the settings lock broken, every operation that reads the settings refuses, though m1 sits
  // uncompleted in the slot.
  break_lock(settings_broken.config);
  EXPECT_EQ(settings_broken.settings_snapshot(), std::nullopt);
  EXPECT_FALSE(settings_broken.is_live(kLive));
  EXPECT_FALSE(settings_broken.complete("m1"));
  settings_broken.free_delivery();
  // Refused whatever the rule would answer, after a free_delivery call that is simply made.
  EXPECT_FALSE(settings_broken.claim({"m2", kLive, false}, [](const AppConfig&) { return true; }));

  NativeState slot_broken(std::nullopt, kLive);
  // A broken slot lock reads as occupied, so claims and completions refuse; is_live still answers
  // because it needs only the settings lock.
  break_lock(slot_broken.active_delivery);
  EXPECT_TRUE(slot_broken.delivery_present());
  EXPECT_FALSE(slot_broken.claim({"demo", std::nullopt, false}));
  EXPECT_FALSE(slot_broken.complete_current());
  EXPECT_TRUE(slot_broken.is_live(kLive));
}

}  // namespace
}  // namespace tovik
