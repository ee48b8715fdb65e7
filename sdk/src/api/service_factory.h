// The backend behind the engine, chosen by the server address given to init.
#ifndef SDK_API_SERVICE_FACTORY_H_
#define SDK_API_SERVICE_FACTORY_H_

#include <memory>
#include <string>

#include "backend/conference_service.h"

namespace lumo {

// The service that server names: the embedded service for "embedded" or
// "embedded://?..." (the default). Null when the address is not valid:
// *error is then kLumoErrBadServerAddress or kLumoErrBadServerParameter and
// *problem says what is wrong. events outlives the service.
std::shared_ptr<ConferenceService> createService(const std::string& server, EngineEvents& events,
                                                 int* error, std::string* problem);

}  // namespace lumo

#endif  // SDK_API_SERVICE_FACTORY_H_
