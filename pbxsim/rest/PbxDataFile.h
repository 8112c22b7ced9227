#pragma once

#include <nlohmann/json.hpp>

#include <QObject>
#include <QSet>
#include <QString>

class PbxRestModel;
class PbxRestServer;
class PbxSimulator;

// The simulated server's data kept in a file across runs, as a server keeps its data: the users, what the REST side
// holds (function-key sets, conferences, contacts and tags, groups, the users' choices), what the user set over
// the RPC side (Mobrix phones, redirects, group logins, pictures, do not disturb) and the server's journals (the call,
// fax, voicemail and recordings lists with their times as written, the files behind their entries, the numbers of the
// next IDs; a file without them has the lists seeded at the start). Calls are of the run. Written, readable by its
// owner only, after each request and each new list entry that changed any of it; a missing file is the sample.
//
// Main thread, with the simulator and the REST model it keeps.
class PbxDataFile : public QObject {
public:
    // Keeps the data of simulator and model (which share it) in path.
    PbxDataFile(const QString &path, PbxSimulator *simulator, PbxRestModel *model, QObject *parent = nullptr);

    // Takes over what the file holds, if it is there; call it once the REST model shares the simulator and knows its
    // user (whose login stays the current one). false with error when the file cannot be read.
    bool load(QString *error = nullptr);
    // Writes the data when it changed since the last load or save; false with error when it cannot be written.
    bool save(QString *error = nullptr);
    // Saves after each request of the simulator and of server (none: only the RPC side's), and after each entry the
    // simulator adds to a list.
    void saveAfterRequests(PbxRestServer *server = nullptr);

    QString path() const { return m_path; }

private:
    QByteArray snapshot() const;
    // Takes over the journals the file kept (its "journals"), with the files behind their entries.
    void loadJournals(const nlohmann::json &kept);
    void scheduleSave();

    QString m_path;
    PbxSimulator *m_simulator;
    PbxRestModel *m_model;
    QByteArray m_saved; // what the file holds
    bool m_scheduled = false;
    // The files the simulator makes at every start (a voicemail's audio); the others behind kept entries are written.
    QSet<QString> m_madeAtStart;
};
