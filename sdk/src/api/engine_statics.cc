// The static entry points of ILumoEngine that work without an engine.
#include "api/error_messages.h"
#include "base/sdk_log.h"
#include "zarvo/lumo/engine.h"

namespace zarvo {
namespace lumo {

int ILumoEngine::setLogParams(const std::string& level, const std::string& file) {
  std::string error;
  if (!::lumo::SdkLog::get().configure(level, file, &error)) return kLumoErrInvalidArgument;
  LUMO_LOG(kInfo) << "log parameters: level=\"" << level << "\" file=" << file;
  return kLumoOk;
}

std::string ILumoEngine::getErrorMessage(int code) { return ::lumo::errorMessage(code); }

}  // namespace lumo
}  // namespace zarvo
