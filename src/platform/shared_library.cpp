/*
 * Owns one dlopen handle. A move hands the handle over and nulls the source, and Open, move
 * assignment and the destructor close any handle held before, so one handle is closed once.
 */
#include "platform/shared_library.h"

#include <dlfcn.h>
#include <link.h>

#include <utility>

namespace quarvix {

SharedLibrary::~SharedLibrary() {
  Close();
}

SharedLibrary::SharedLibrary(SharedLibrary&& other) noexcept
    : handle_(std::exchange(other.handle_, nullptr)) {}

SharedLibrary& SharedLibrary::operator=(SharedLibrary&& other) noexcept {
  if (this != &other) {
    Close();
    handle_ = std::exchange(other.handle_, nullptr);
  }
  return *this;
}

bool SharedLibrary::Open(const std::string& file) {
  Close();
  if (file.empty()) return false;
  // RTLD_LOCAL: a driver's symbols must not satisfy lookups of libraries loaded later.
  handle_ = ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
  return handle_ != nullptr;
}

void SharedLibrary::Close() {
  if (handle_) ::dlclose(handle_);
  handle_ = nullptr;
}

std::string SharedLibrary::Path() const {
  link_map* map = nullptr;
  // dlinfo's link map gives the file name the loader resolved for the handle.
  if (!handle_ || ::dlinfo(handle_, RTLD_DI_LINKMAP, &map) != 0 || !map || !map->l_name) return {};
  return map->l_name;
}

void* SharedLibrary::Symbol(const char* name) const {
  // A null handle yields null instead of calling dlsym.
  return handle_ ? ::dlsym(handle_, name) : nullptr;
}

}  // namespace quarvix
