// Script programs written from listings into the test's program folder, and run.
#pragma once

#include <string>

#include "runc/ccx_assembler.h"
#include "runc/pcode.h"
#include "runc/process_table.h"
#include "support/logged_test.h"

class RuncTest : public LoggedTest {
  protected:
    void TearDown() override {
        Process_Kill_All();
        Program_Table_Clear();
        LoggedTest::TearDown();
    }
    // Writes the assembled listing as the file name; the image for tests that break it.
    CcxImage Write(const std::string& name, const std::string& listing) {
        CcxImage image = Ccx_Assemble(listing);
        Write_Bytes(name, image);
        return image;
    }
    void Write_Bytes(const std::string& name, const CcxImage& image) {
        home_.Write_File(name, std::string(image.bytes.begin(), image.bytes.end()));
    }
    // Starts the program and steps until no process is left (at most limit steps); the last
    // step's result.
    int32_t Run(const std::string& name, int limit = 10000) {
        EXPECT_EQ(Program_Start(name.c_str()), 0) << Log();
        int32_t result = 0;
        for (int i = 0; i < limit && Process_Count() > 0; ++i)
            result = Pcode_Step();
        EXPECT_EQ(Process_Count(), 0) << "still running after " << limit << " steps";
        return result;
    }
};
