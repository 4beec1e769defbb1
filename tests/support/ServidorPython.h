#pragma once
// A test server of ours written in Python (Debian's /usr/bin/python3 and its modules): it
// listens on a free port of 127.0.0.1 and announces it as "PUERTO N" on its first line. Killed
// when the object goes.
#include <QProcess>
#include <QStringList>
#include <string>

class TServidorPython {
 public:
  // Throws, with `nombre` and what the script printed, when no port is announced in 15 s.
  TServidorPython(const QString& script, const QStringList& args, const std::string& nombre);
  ~TServidorPython() { Detener(); }
  TServidorPython(const TServidorPython&) = delete;
  TServidorPython& operator=(const TServidorPython&) = delete;
  void Detener();
  int Puerto() const { return puerto_; }

 private:
  QProcess proceso_;
  int puerto_ = 0;
};
