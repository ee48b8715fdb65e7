/*
 * Picks the backend by address form: what isJanusAddress accepts goes to the Janus service, and
 * everything else falls to the embedded one, whose address parser has the last word.
 */
#include "api/service_factory.h"

#include "embedded/embedded_service.h"
#include "embedded/service_params.h"
#include "janus/service/janus_service.h"
#include "janus/signaling/janus_address.h"
#include "zarvo/lumo/errors.h"

namespace lumo {

using namespace zarvo::lumo;

namespace {

// Writes *error only on failure, so a caller must test the returned pointer first.
std::shared_ptr<ConferenceService> createEmbedded(const std::string& server, EngineEvents& events,
                                                  int* error, std::string* problem) {
  ServiceParams params;
  const AddressError parsed = parseServerAddress(server, &params, problem);
  // Every parse failure except kBadAddress is reported as kLumoErrBadServerParameter, including
  // any AddressError value added later.
  if (parsed != AddressError::kNone) {
    *error =
        parsed == AddressError::kBadAddress ? kLumoErrBadServerAddress : kLumoErrBadServerParameter;
    return nullptr;
  }
  return std::make_shared<EmbeddedService>(std::move(params), events);
}

}  // namespace

std::shared_ptr<ConferenceService> createService(const std::string& server, EngineEvents& events,
                                                 int* error, std::string* problem) {
  // A null from either branch is passed on unchanged, with no fallback to the other backend.
  std::shared_ptr<ConferenceService> service =
      janus::isJanusAddress(server) ? janus::createJanusService(server, events, error, problem)
                                    : createEmbedded(server, events, error, problem);
  return service;
}

}  // namespace lumo
