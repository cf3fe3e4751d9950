#pragma once

#include <QHostAddress>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QVariant>

#include <memory>

class OSCPacket;
class OSCPort;

// A named OSC destination: a server (the host messages go to) and a UDP
// port. The device sends through an OSC port of its own, made anew whenever
// the server or the port changes and started by the first send.
//
// send may run on another thread (the OSC controller's) than the setters:
// the port is replaced and used under one lock.
class OSCDevice : public QObject
{
    Q_OBJECT

public:
    explicit OSCDevice(QObject *parent = nullptr);
    ~OSCDevice() override;

    int id() const { return m_id; }
    QString name() const;
    QString description() const;
    QString server() const;
    int port() const;
    // Where datagrams go: the server's address once known; null before.
    QHostAddress destination() const;

    // Turns a textual command ("/address arg arg ...") into an OSC message
    // and sends it; nothing happens while the device has no port.
    void send(const QString &command);
    // Sends a ready packet (a message or a bundle) the same way.
    void sendPacket(OSCPacket *packet);

    // The address and arguments a command stands for: tokens without "."
    // and "," that read as decimal integers become ints, tokens with one of
    // them that read as numbers become floats, the rest stay strings.
    static QString commandAddress(const QString &command);
    static QList<QVariant> commandArguments(const QString &command);

    // How long a send waits for a newly started port to bind.
    static constexpr int BindWaitMs = 2000;

public slots:
    void setName(const QString &name);
    void setDescription(const QString &description);
    void setServer(const QString &server);
    void setPort(int port);

signals:
    void nameChanged(const QString &name);
    void descriptionChanged(const QString &description);
    void serverChanged(const QString &server);
    void portChanged(int port);

private:
    void initPort();
    void openPort(const QHostAddress &destination, quint16 port);
    void hostFound(int lookup, const QHostAddress &address);

    const int m_id;
    QString m_name;
    QString m_description;
    QString m_server;
    int m_port = 7000;
    // Guards the fields above, the port and the destination.
    mutable QMutex m_mutex;
    std::unique_ptr<OSCPort> m_oscPort;
    QHostAddress m_destination;
    // The lookup of a server name that is still wanted.
    int m_lookup = -1;
};
