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

  private:
    QString file_;
    QJsonArray attempts_;
};

// "/TestAttemptedData.php": stores each payload of the posted array unless its (uid, testId) is
// held already; answers one {"status": ...} per payload, in order.
void registerAttemptRoutes(ServerContext& context);
