// One more input mailbox for a test whose fixture installs only its own: it takes the given
// place among the input mailboxes for its lifetime, then the mailboxes are as they were.
#pragma once

#include <gtest/gtest.h>

#include "basecode/mailbox.h"
#include "basecode/wkzwinapi.h"

class ExtraInputMailbox {
  public:
    explicit ExtraInputMailbox(Mailbox* InputMailboxes::*place)
        : before_(Win_Get_Input_Mailboxes()) {
        EXPECT_EQ(Mbx_Create(&box_), 0);
        InputMailboxes boxes = before_;
        boxes.*place = box_;
        Win_Set_Input_Mailboxes(boxes);
    }
    ~ExtraInputMailbox() {
        Win_Set_Input_Mailboxes(before_);
        Mbx_Delete(box_);
    }
    ExtraInputMailbox(const ExtraInputMailbox&) = delete;
    ExtraInputMailbox& operator=(const ExtraInputMailbox&) = delete;

    Mailbox* Box() const { return box_; }

  private:
    InputMailboxes before_;
    Mailbox* box_ = nullptr;
};
