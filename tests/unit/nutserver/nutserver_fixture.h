// A protocol server on a free port of 127.0.0.1, fed with a UPS on mains, for the socket-level tests.
#pragma once

#include "nutserver/nutserver.h"

#include <gtest/gtest.h>

#include <QMutex>
#include <QStringList>

class NutServerTest : public ::testing::Test
{
protected:
    NutServerTest()
        : server([this](const QString &peer, const QString &user) {
              const QMutexLocker locker(&refusedLock);
              refused += peer + QLatin1Char(' ') + user;
          })
    {
    }

    static NutUpsData OnMains()
    {
        NutUpsData data;
        data.stale = false;
        data.link = QStringLiteral("serial");
        data.programVersion = QStringLiteral("1.9.9.0");
        return data;
    }

    // Starts on a free port; the port, or 0 when the start failed.
    quint16 StartServer(const NutServerLimits &limits = {})
    {
        NutServerConfig config;
        config.listen = {{QHostAddress(QHostAddress::LocalHost), 0}};
        config.password = "pw";
        server.SetData(OnMains());
        if (server.Start(config, limits)) return 0;
        return server.BoundEndpoints().value(0).port;
    }

    QStringList Refused()
    {
        const QMutexLocker locker(&refusedLock);
        return refused;
    }

    QMutex refusedLock;
    QStringList refused;
    NutServer server;
};
