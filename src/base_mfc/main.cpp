/*
 * Hands the process to one application object, whose run result becomes the exit code.
 */
#include "base_mfc/quorvantel_app.h"
#include "platform/standard_output.h"

int main(int argc, char** argv) {
    Platform_Ignore_Broken_Pipes();
    CQuorvantelApp app(argc, argv);
    return app.Run();
}
