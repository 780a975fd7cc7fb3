/*
 * Sets one environment variable for the object's lifetime and, on destruction, restores the value
 * read at construction, or unsets the variable if it had none.
 */
#include <cstdlib>

#include "platform/environment.hpp"
#include "support/temp_home.hpp"

namespace launcher::testing {

ScopedEnv::ScopedEnv(std::string name, std::optional<std::string> value) : name_(std::move(name)) {
  // The old value is read before the change so that the destructor can restore it.
  old_ = platform::environment_value(name_);
  if (value)
    ::setenv(name_.c_str(), value->c_str(), 1);
  else
    ::unsetenv(name_.c_str());
}

ScopedEnv::~ScopedEnv() {
  if (old_)
    ::setenv(name_.c_str(), old_->c_str(), 1);
  else
    ::unsetenv(name_.c_str());
}

}  // namespace launcher::testing
