// The similar-names question against the real MariaDB server: names that contain the new one
// or sound alike by SOUNDEX, never rows with Borrado 1; quotes inside the name.
#include <unistd.h>

#include <QApplication>
#include <QTimer>
#include <memory>

#include "FormsPrueba.h"
#include "forms/NombresParecidosFrm.h"

namespace {

// Each test gets a fresh database on the MariaDB test server, named after the process id so that
// parallel runs of the suites do not clash, and TearDown drops it again.
class NombresParecidos : public TEntornoVentanas {
 protected:
  void SetUp() override {
    ASSERT_TRUE(MysqlDisponible()) << "el servidor de pruebas no responde en " << MysqlHost();
    // The first connection names no database, because the one to use does not exist yet.
    con_.reset(
        NuevaConeccion(MysqlHost() + ":" + std::to_string(MysqlPort()), "", "norvo", "31ago64"));
    ASSERT_NE(con_, nullptr);
    // A database per process: the suites of this program may run side by side.
    base_ = "fid_parecidos_" + std::to_string(getpid());
    EjecutaSQL(con_.get(), "DROP DATABASE IF EXISTS " + base_);
    EjecutaSQL(con_.get(), "CREATE DATABASE " + base_);
    // Switches this connection to the new database. The dialog later runs its query on this same
    // connection, so it sees these tables.
    EjecutaSQL(con_.get(), "USE " + base_);
    EjecutaSQL(con_.get(),
               "CREATE TABLE Estaciones (ID INT AUTO_INCREMENT PRIMARY KEY, Nombre VARCHAR(50),"
               " Borrado INT DEFAULT 0)");
    // Radyo resembles Radio only by SOUNDEX, Radio Borrada has Borrado 1 and must never show, and
    // Televisión matches nothing. The C++ literal sends two backslashes, which the server reads as
    // one, so the stored name is Radio\Sur. The doubled quote stores O'Brien.
    EjecutaSQL(con_.get(),
               "INSERT INTO Estaciones (Nombre, Borrado) VALUES ('Radio Uno', 0), ('La Radio', 0),"
               " ('Radyo', 0), ('Radio Borrada', 1), ('Televisión', 0), ('Radio O''Brien', 0),"
               " ('Radio\\\\Sur', 0)");
  }
  void TearDown() override {
    if (con_) EjecutaSQL(con_.get(), "DROP DATABASE IF EXISTS " + base_);
  }

  // Asks about the name; `responder` sees the dialog and closes it.
  bool Preguntar(const std::string& nombre,
                 const std::function<void(TfrmNombresParecidos*)>& responder) {
    // The callback runs from the event loop of the modal dialog that AskAboutSimilarNames opens,
    // while this call is still on the stack. When no dialog of that class is active it does
    // nothing.
    QTimer::singleShot(0, [&] {
      if (auto* d = qobject_cast<TfrmNombresParecidos*>(QApplication::activeModalWidget()))
        responder(d);
    });
    // As the tests below expect, the result is true when the user declined to add the name (No or
    // reject), and false when the dialog was accepted or never shown. The filter Borrado = 0 keeps
    // the deleted row out.
    return TfrmNombresParecidos::AskAboutSimilarNames(nombre, "Estaciones", "estaciones", "Nombre",
                                                      false, "Borrado = 0", con_.get());
  }

  static std::vector<std::string> Nombres(TfrmNombresParecidos* d) {
    std::vector<std::string> r;
    // Walks the dialog's own query of similar rows, so the read moves that query's cursor.
    TNVOZQuery* q = d->qryParecidos();
    for (q->First(); !q->Eof(); q->Next()) r.push_back(q->FieldByName("Nombre").AsString());
    return r;
  }

  std::unique_ptr<TZConnection> con_;
  std::string base_;
};

}  // namespace

TEST_F(NombresParecidos, ContenidosYSoundexSinBorrados) {
  std::vector<std::string> vistos;
  std::string mensaje, titulo, columna;
  const bool rechazado = Preguntar("Radio", [&](TfrmNombresParecidos* d) {
    vistos = Nombres(d);
    mensaje = d->lblMensaje()->text().toStdString();
    titulo = d->windowTitle().toStdString();
    columna = d->dbtvCatalog()->model()->headerData(0, Qt::Horizontal).toString().toStdString();
    d->btnCancelar()->click();  // "&No"
  });
  EXPECT_TRUE(rechazado);
  // Radio Borrada is kept out by the filter and Televisión by not resembling the name. Radyo can
  // come only from SOUNDEX, and the backslash comes back as a single character.
  EXPECT_EQ(vistos, (std::vector<std::string>{"La Radio", "Radio O'Brien", "Radio Uno",
                                              "Radio\\Sur", "Radyo"}));
  EXPECT_EQ(mensaje,
            "Se encontraron los siguientes estaciones con nombres parecidos, ¿Aún así desea "
            "agregar uno nuevo?");
  EXPECT_EQ(titulo, "Posibles estaciones repetidas.");
  EXPECT_EQ(columna, "Estaciones");

  // Accepting means the user still wants the new name, so nothing is refused.
  EXPECT_FALSE(Preguntar("Radio", [](TfrmNombresParecidos* d) { d->btnAceptar()->click(); }));
}

TEST_F(NombresParecidos, ComillasYNombresSinParecido) {
  std::vector<std::string> vistos;
  // A name holding a quote must reach the query intact and match only the row that contains it.
  EXPECT_TRUE(Preguntar("O'Brien", [&](TfrmNombresParecidos* d) {
    vistos = Nombres(d);
    d->reject();
  }));
  EXPECT_EQ(vistos, std::vector<std::string>{"Radio O'Brien"});

  // Nothing similar, or no name: no dialog and nothing refused.
  bool mostrado = false;
  auto marcar = [&](TfrmNombresParecidos* d) {
    mostrado = true;
    d->reject();
  };
  EXPECT_FALSE(Preguntar("Zzyzx", marcar));
  EXPECT_FALSE(Preguntar("", marcar));
  EXPECT_FALSE(mostrado);
  // An empty name yields no SQL at all, so no query runs and no dialog opens.
  EXPECT_EQ(SqlNombresParecidos("Nombre", "Estaciones", "", "", nullptr), "");
}
