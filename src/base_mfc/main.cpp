#include "base_mfc/quorvantel_app.h"

int main(int argc, char** argv) {
    CQuorvantelApp app(argc, argv);
    return app.Run();
}
