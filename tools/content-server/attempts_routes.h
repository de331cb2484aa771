#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QString>

#include "server_context.h"

// Test attempts the app sends up, kept by (uid, testId) in "attempts.json" of the data folder:
// an array of objects with the payload's texts "uid", "testId", "testType", "testName",
// "options" (the options map as JSON text) and "receivedAt" (server time in milliseconds).
class AttemptStore {
  public:
    explicit AttemptStore(QString file);

    bool contains(const QString& uid, const QString& testId) const;
    // Adds the attempt with its receive time and writes the file; false when it cannot be
    // written (the attempt is then not kept).
    bool add(QJsonObject attempt);
    const QJsonArray& all() const { return attempts_; }
    // The user's attempts received at or after the time (server milliseconds), oldest first:
    // objects with "testId", "options", "testType" and "testName".
    QJsonArray since(const QString& uid, qint64 milliseconds) const;

  private:
    QString file_;
    QJsonArray attempts_;
};

// "/TestAttemptedData.php": stores each payload of the posted array unless its (uid, testId) is
// held already; answers one {"status": ...} per payload, in order.
// "/TestAttemptedDataDown.php?uid=U&last_sync=N": the attempts of U received since N, so an
// attempt sent up from one installation comes down to another.
void registerAttemptRoutes(ServerContext& context);
