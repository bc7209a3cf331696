// A shared library opened at run time (dlopen), closed when its owner goes. Hardware back ends
// reach their drivers only through this, so a machine without the driver still runs.
#pragma once

#include <string>

namespace quarvix {

class SharedLibrary {
 public:
  SharedLibrary() = default;
  ~SharedLibrary();
  SharedLibrary(SharedLibrary&& other) noexcept;
  SharedLibrary& operator=(SharedLibrary&& other) noexcept;
  SharedLibrary(const SharedLibrary&) = delete;
  SharedLibrary& operator=(const SharedLibrary&) = delete;

  // Opens `file`: a path, or a bare name searched where the dynamic loader searches. Every
  // symbol is bound at once, so a broken library fails here and not in the middle of a call.
  // False when it cannot be opened; a library held before is closed either way.
  bool Open(const std::string& file);
  void Close();
  bool IsOpen() const { return handle_ != nullptr; }
  // The file the loader opened (a full path also for a bare name); empty when none is open.
  std::string Path() const;

  // The exported function `name` as a pointer of type F*, or null when it is not exported.
  template <class F>
  F* Function(const char* name) const {
    return reinterpret_cast<F*>(Symbol(name));
  }

 private:
  void* Symbol(const char* name) const;

  void* handle_ = nullptr;
};

}  // namespace quarvix
