// ccx_assemble listing output: writes the program file of a listing.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>

#include "runc/ccx_assembler.h"

int main(int argc, char** argv) {
    // A wrong call exits with 2, a listing that fails to assemble with 1.
    if (argc != 3) {
        std::cerr << "usage: ccx_assemble listing output\n";
        return 2;
    }
    std::ifstream in(argv[1]);
    std::stringstream listing;
    listing << in.rdbuf();
    try {
        const CcxImage image = Ccx_Assemble(listing.str());
        // Opened only after assembling has succeeded, so a listing with errors leaves an existing
        // output file as it was.
        std::ofstream out(argv[2], std::ios::binary);
        out.write(reinterpret_cast<const char*>(image.bytes.data()),
                  static_cast<std::streamsize>(image.bytes.size()));
        // A failed open also leaves the stream in error, so it gives 1 here too.
        return out ? 0 : 1;
    } catch (const std::exception& e) {
        std::cerr << argv[1] << ": " << e.what() << "\n";
        return 1;
    }
}
