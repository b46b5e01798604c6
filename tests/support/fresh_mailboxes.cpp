#include "support/fresh_mailboxes.h"

#include <gtest/gtest.h>

#include "basecode/mailbox.h"

namespace {

// Apart from the constructor, so that a failure is fatal: gtest then runs neither the
// fixture's SetUp nor the test.
void Init_Pool() {
    ASSERT_EQ(Mbx_Init(), 0);
}

}  // namespace

FreshMailboxes::FreshMailboxes() {
    // Init keeps a pool that is already there; only a term empties it.
    Mbx_Term();
    Init_Pool();
}

FreshMailboxes::~FreshMailboxes() {
    Mbx_Term();
}
