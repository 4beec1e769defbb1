#include "ServidorPython.h"

#include <sys/prctl.h>

#include <csignal>

#include <QDeadlineTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

TServidorPython::TServidorPython(const QString& script, const QStringList& args,
                                 const std::string& nombre) {
  // Only this machine: a proxy from the environment must not see the test's requests.
  setenv("no_proxy", "127.0.0.1,localhost", 1);
  proceso_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  // A test that aborts must not leave its server holding the test runner's output open.
  proceso_.setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGKILL); });
  proceso_.start("/usr/bin/python3", QStringList{script} + args);
  QDeadlineTimer limite(15000);
  std::string linea;
  while (!limite.hasExpired() && linea.find('\n') == std::string::npos) {
    if (!proceso_.waitForReadyRead(static_cast<int>(std::max<qint64>(1, limite.remainingTime()))))
      break;
    linea += proceso_.readAllStandardOutput().toStdString();
  }
  if (sscanf(linea.c_str(), "PUERTO %d", &puerto_) != 1)
    throw std::runtime_error(nombre + " no arrancó: " + linea);
}

void TServidorPython::Detener() {
  proceso_.kill();
  proceso_.waitForFinished(5000);
}
