#pragma once

#include "base/ComplaintLimiter.h"

#include <QHostAddress>
#include <QObject>
#include <QString>

#include <cstdint>

class QUdpSocket;

// The X-Plane 10 link: sends the model's aileron, elevator, rudder and throttle as "DATA" rows
// 11 and 25 at most every 50 ms (on the firmware clock) and reads X-Plane's own data rows.
// Only the firmware thread uses it; it has no event loop, so sockets are polled.
class XSim : public QObject
{
    Q_OBJECT

public:
    static constexpr uint32_t cSEND_INTERVAL_MS = 50;
    static constexpr int cMAX_DATAGRAMS_PER_STEP = 16;
    static constexpr int cDATAGRAM_SIZE = 41;

    // Datagrams seen and dropped, by cause.
    struct Counters
    {
        uint32_t sent = 0;
        uint32_t sendErrors = 0;
        uint32_t received = 0;
        uint32_t foreignSenders = 0;
        uint32_t badLengths = 0;
        uint32_t rows = 0;
    };

    XSim(const QString& address, int receivePort, int sendPort, bool enabled);
    ~XSim() override;

    void setActuators(float aileron, float elevator, float rudder, float throttle);
    void updateSim();
    void setupUdpPorts(const QString& address, int receivePort, int sendPort);
    bool setupProcess();
    void transmitUpdate();
    void receiveUpdate();
    // Judges one datagram by its full length.
    void processUpdate(const char* data, int length);

    bool isEnabled() const { return enabled_; }
    // The bound receive socket's port, 0 before it is bound.
    quint16 boundPort() const;

    Counters counters;

private:
    void send(int row, const float (&values)[8]);

    QString address_;
    QHostAddress host_;
    int receivePort_;
    int sendPort_;
    bool enabled_;
    QUdpSocket* receiveSocket_ = nullptr;
    QUdpSocket* sendSocket_ = nullptr;
    uint32_t sendTimer_;
    uint32_t receiveTimer_;
    ComplaintLimiter lengthComplaints_;
    ComplaintLimiter sendComplaints_;
    float aileron_ = 0;
    float elevator_ = 0;
    float rudder_ = 0;
    float throttle_ = 0;
    // One incoming datagram; longer ones are judged by their length and read cut short.
    char datagram_[2048] = {};
};
