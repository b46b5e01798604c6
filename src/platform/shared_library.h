#pragma once
// A shared library opened the first time one of its functions is wanted, so a program that
// never needs it never pays for loading it at start.

#include <mutex>
#include <string>

class SharedLibrary {
  public:
    // The library stays mapped once opened, unless Close is asked for: its functions may be
    // running on another thread while the program ends.
    explicit SharedLibrary(std::string soname) : soname_(std::move(soname)) {}
    SharedLibrary(const SharedLibrary&) = delete;
    SharedLibrary& operator=(const SharedLibrary&) = delete;

    // Opens the library once; false, with the reason logged once, when it cannot be opened.
    bool Open();
    // Unmaps a library that was opened, so the next Open maps the file anew (a new file
    // installed at its path). The caller makes sure none of its functions is running or
    // still called through an address taken before.
    void Close();
    // The named symbol; null when the library cannot be opened or lacks it.
    void* Symbol(const char* name);
    // A function of the library, typed as the declaration it is looked up for.
    template <typename F>
    F* Function(const char* name) {
        return reinterpret_cast<F*>(Symbol(name));
    }

  private:
    std::string soname_;
    std::mutex mutex_;
    bool tried_ = false;  // Open ran since the last Close
    void* handle_ = nullptr;
};

// A library its user loads and frees (dlopen by path, no search). Null when it cannot be
// loaded, with the loader's reason in *error when asked for. No logging: the speech agent
// library uses these too.
void* Platform_Load_Library(const std::string& path, std::string* error);
void* Platform_Library_Symbol(void* handle, const char* name);
void Platform_Free_Library(void* handle);
