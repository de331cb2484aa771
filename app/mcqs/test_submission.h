// What a submission does with a finished attempt once the player has built it: store it, score
// it, and send it or record why it was not sent. It needs no screen, so it runs to its end
// even when the player goes away meanwhile.
#pragma once

#include <QString>

#include <memory>

#include <QCoro/QCoroTask>

#include "mcqs/test_result_service.h"

namespace lumi {

// A fresh attempt id: the time in whole milliseconds since the epoch, moved on by a millisecond
// when it would repeat an id already given out or stored, so no attempt replaces another.
QString newAttemptId();

// Stores the attempt (status "sending"), scores it and then: offline "offline", nobody signed
// in "not_logged_in", else sends it (the sender sets the status). Every step's failure is
// logged and the next step still runs, so an attempt that could not be sent keeps a status that
// the re-sending picks up. Never fails.
QCoro::Task<> storeScoreAndSend(std::shared_ptr<TestResult> attempt);

}  // namespace lumi
