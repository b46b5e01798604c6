// What the service layer needs of the companion hooks library, which sits above it: the
// library installs its link at engine start. Until then, and in tests of this layer, the
// default answers as a program without the companion.
#pragma once

#include <cstddef>

struct ServiceCompanionAnswer;

class CompanionLink {
  public:
    virtual ~CompanionLink() = default;
    // 44: reads the next piece of the companion's answer to the request of this kind and
    // sub-kind into answer (its text, length and last-piece flag); the read's answer, 1 when
    // the answer has no more data. Without the companion nothing is read (0, answer left
    // empty).
    virtual int Wsdl_Response(int /*kind*/, int /*sub_kind*/, ServiceCompanionAnswer* /*answer*/) {
        return 0;
    }
    // 46: appends the updater's product list to the terminated text in out.
    virtual void Str_Append(char* /*out*/, size_t /*capacity*/) {}
    // A new library is installed over the bound one: freed before, bound again after.
    virtual void Unload_Library() {}
    virtual void Load_Library() {}
};

CompanionLink& Companion_Link();
// Installs a link (kept by the caller); nullptr puts the default back.
void Set_Companion_Link(CompanionLink* link);
