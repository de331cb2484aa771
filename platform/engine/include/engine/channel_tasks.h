// Awaitable forms of the channel calls, for the application's coroutines.
#pragma once

#include <QCoroTask>
#include <string>

#include "engine/channels.h"

namespace engine {

ENGINE_EXPORT QCoro::Task<CallResult> callAsync(const ArgumentListChannel& channel,
                                                EncodableList arguments);
ENGINE_EXPORT QCoro::Task<CallResult> invokeMethodAsync(const MethodChannel& channel,
                                                        std::string method,
                                                        EncodableValue arguments = {});

}  // namespace engine
