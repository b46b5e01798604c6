// The mailbox pool made afresh for one test and released after it, so no message or mailbox
// an earlier test left behind reaches this one. As a fixture's first member the pool is ready
// before SetUp (the logger takes a mailbox from it) and goes after TearDown; a fixture whose
// logger must hold none makes it after the logger starts.
#pragma once

class FreshMailboxes {
  public:
    FreshMailboxes();
    ~FreshMailboxes();
    FreshMailboxes(const FreshMailboxes&) = delete;
    FreshMailboxes& operator=(const FreshMailboxes&) = delete;
};
