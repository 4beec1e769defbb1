// The proof player windows on the no-sound device (this machine has no sound card, and the
// default device falls back to it).
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QTimeEdit>
#include <QTimer>
#include <QToolButton>
#include <filesystem>

#include "TestSupport.h"
#include "common/NvoIni.h"
#include "common/NvoUtils.h"
#include "proofs/FidentesPlayer.h"

namespace fs = std::filesystem;

namespace {

TDateTime Diez() { return EncodeDateTime(2024, 3, 15, 10, 0, 0); }

// Pumps the Qt event loop in 10 ms slices until `listo` holds or `ms` milliseconds pass, then
// evaluates `listo` once more, so a true result means the condition held and a false one means the
// wait timed out. Processing events lets timers and queued work that the condition depends on run
// while the test waits.
bool EsperarHasta(const std::function<bool()>& listo, int ms) {
  QElapsedTimer t;
  t.start();
  while (!listo() && t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  return listo();
}

// The logger's folder with one recording of 3600.6 s at 10:00 and one of 3 s at 11:00.
class Reproductor : public ::testing::Test {
 protected:
  // Builds the logger folder once for the whole suite. The 10:00 file is a silent mono AAC made by
  // ffmpeg, lasting 3600.6 s, so the recording reaches past 11:00:00 by a fraction of a second.
  // The 11:00 file lasts 3 s, so a player left alone finishes quickly.
  static void SetUpTestSuite() {
    logger_ = new TCarpetaTemporal;
    CrearCarpetas(*logger_ / "2024 03");
    Ejecutar("ffmpeg -nostdin -v error -y -f lavfi -i anullsrc=r=8000:cl=mono -t 3600.6 "
             "-c:a aac -b:a 16k " + Citar(*logger_ / "2024 03/20240315_100000.m4a"));
    CrearAudio(*logger_ / "2024 03/20240315_110000.m4a", 3, {1.0});
  }
  // Runs once after every test in the suite, which is why `logger_` is a static pointer rather
  // than a member.
  static void TearDownTestSuite() { delete logger_; }
  // Before each test, sets the program ini's MP4BOX/EXEPATH entry to the mp4box in the build's bin
  // folder, where the cutting step looks for it.
  void SetUp() override {
    TIniFile(RutaIniDelPrograma()).WriteString("MP4BOX", "EXEPATH", CarpetaBin() + "/mp4box");
  }
  static std::string Hora() { return *logger_ / "2024 03/20240315_100000.m4a"; }
  // The window on the 10:00 recording, on the no-sound device, from `segundos`.
  static void Abrir(TFrmFidentesPlayer& v, long long segundos) {
    // Selects device 0, the no-sound device on this machine. Then it sets the file, the time
    // offset and the start position in the same order the 23:00 test uses. With the offset at
    // 10:00, a start of 125 s shows as 10:02:05.
    v.Reproductor->SetAudioDeviceIndex(0);
    v.SetAudioFile(Hora());
    v.SetTimeOffset(Diez());
    v.SetStartPosition(segundos);
  }
  static std::string Corta() { return *logger_ / "2024 03/20240315_110000.m4a"; }
  // Shared by every test and created in SetUpTestSuite, so tests must not remove the two
  // recordings. The 23:00 test deletes only the copy it adds.
  static TCarpetaTemporal* logger_;
  // Answers dialogs in order from `respuestas` and, for save dialogs, from `archivos`. Each dialog
  // shown is recorded in `mostrados`, and `Ultimo()` returns the text of the last one.
  TDialogosGuion dialogos_;
};
TCarpetaTemporal* Reproductor::logger_ = nullptr;

}  // namespace

// The limits come from the recording: 10:00:00 plus 3600.6 s gives an end of 11:00:00, because
// whole seconds are kept. The end field starts at that end, and each field's range is clamped to
// it.
TEST_F(Reproductor, LimitesYBotonesDeMarca) {
  TFrmFidentesPlayer v;
  Abrir(v, 125);
  EXPECT_EQ(v.lblFileName->text(), "20240315_100000.m4a");
  EXPECT_EQ(v.lblHorarioLimite->text(), "Entre las 10:00:00 y las 11:00:00.");
  EXPECT_EQ(v.edTimeInicio->time(), QTime(10, 2, 5));
  EXPECT_EQ(v.edTimeFin->time(), QTime(11, 0, 0));
  EXPECT_EQ(v.edTimeInicio->minimumTime(), QTime(10, 0, 0));
  EXPECT_EQ(v.edTimeFin->maximumTime(), QTime(11, 0, 0));

  // At position 12.7 s the start mark drops the fraction (10:00:12) and the end mark rounds up
  // (10:00:13). The marked stretch therefore covers the current position.
  v.Reproductor->SetPosition(12.7);
  v.btnSetinicio->click();
  v.btnSetFin->click();
  EXPECT_EQ(v.edTimeInicio->time(), QTime(10, 0, 12));
  EXPECT_EQ(v.edTimeFin->time(), QTime(10, 0, 13));

  // From 12.7 s, JvSpeedButton2 jumps 30 s forward to 42.7, and JvSpeedButton1 then jumps 10 s
  // back to 32.7.
  v.JvSpeedButton2->click();
  EXPECT_NEAR(v.Reproductor->Position(), 42.7, 0.05);
  v.JvSpeedButton1->click();
  EXPECT_NEAR(v.Reproductor->Position(), 32.7, 0.05);
}

TEST_F(Reproductor, RevisionDeHorasYCorteAMano) {
  TFrmFidentesPlayer v;
  Abrir(v, 0);

  // Equal times: one message, shown after the question.
  v.edTimeInicio->setTime(QTime(10, 5, 0));
  // Equal start and end are rejected. mrYes accepts the offer to see the errors, and mrOk closes
  // the list, so exactly two dialogs are shown.
  v.edTimeFin->setTime(QTime(10, 5, 0));
  dialogos_.respuestas = {mrYes, mrOk};
  v.btnGenera->click();
  ASSERT_EQ(dialogos_.mostrados.size(), 2u);
  EXPECT_EQ(dialogos_.mostrados[0].texto, "Ocurrieron errores al realizar la operación. ¿Desea verlos?");
  EXPECT_EQ(dialogos_.mostrados[1].tipo, "Lineas");
  EXPECT_EQ(dialogos_.mostrados[1].texto,
            "Se produjeron los siguientes errores:\nLa hora de inicio no puede ser mayor a la hora "
            "de fin");

  // A marked stretch of 20 s cut into the name the user gives.
  TCarpetaTemporal salida;
  dialogos_.mostrados.clear();
  v.edTimeInicio->setTime(QTime(10, 30, 0));
  v.edTimeFin->setTime(QTime(10, 30, 20));
  // The name has no extension, so the cut is saved as "mi fidente.m4a". The save dialog's
  // suggested name is built from the start time, 10:30:00 on 2024-03-15.
  dialogos_.archivos = {salida / "mi fidente"};
  v.btnGenera->click();
  ASSERT_EQ(dialogos_.mostrados.size(), 2u) << dialogos_.Ultimo();
  EXPECT_EQ(dialogos_.mostrados[0].tipo, "Guardar");
  EXPECT_EQ(dialogos_.mostrados[0].texto, "20240315103000.m4a");
  EXPECT_EQ(dialogos_.Ultimo(), "El fidente fué generado exitosamente.");
  // 10:30:00 to 10:30:20 gives a 20 s cut.
  EXPECT_NEAR(DuracionFfprobe(salida / "mi fidente.m4a"), 20.0, 0.1);

  // A second click while the cut runs starts nothing: the button waits for the cut.
  dialogos_.mostrados.clear();
  dialogos_.archivos = {salida / "segundo"};
  bool habilitadoDurante = true;
  // A zero-delay timer only fires while events are processed, and here that happens inside the
  // running cut. The lambda therefore sees the button during the cut, and its click must start no
  // second cut: only two dialogs are expected.
  QTimer::singleShot(0, &v, [&] {
    habilitadoDurante = v.btnGenera->isEnabled();
    v.btnGenera->click();
  });
  v.btnGenera->click();
  EXPECT_FALSE(habilitadoDurante);
  ASSERT_EQ(dialogos_.mostrados.size(), 2u) << dialogos_.Ultimo();
  EXPECT_EQ(dialogos_.Ultimo(), "El fidente fué generado exitosamente.");
  EXPECT_TRUE(v.btnGenera->isEnabled());

  // Cancelling the save dialog ends silently.
  dialogos_.mostrados.clear();
  // `archivos` is now empty, so the save dialog is cancelled. Only the "Guardar" dialog gets
  // recorded.
  v.btnGenera->click();
  EXPECT_EQ(dialogos_.mostrados.size(), 1u);
}

TEST_F(Reproductor, LaGrabacionDeLas23SeMarcaYSeCortaHastaMedianoche) {
  // The 23:00 recording ends at midnight, which a time of day cannot hold: the fields take it up to
  // 23:59:59.
  const std::string once = *logger_ / "2024 03/20240315_230000.m4a";
  // The 10:00 file is copied under a 23:00 name, so the 3600.6 s recording ends at midnight.
  fs::copy_file(Hora(), once, fs::copy_options::overwrite_existing);
  TFrmFidentesPlayer v;
  v.Reproductor->SetAudioDeviceIndex(0);
  v.SetAudioFile(once);
  v.SetTimeOffset(EncodeDateTime(2024, 3, 15, 23, 0, 0));
  v.SetStartPosition(125);
  EXPECT_EQ(v.lblHorarioLimite->text(), "Entre las 23:00:00 y las 00:00:00.");
  for (QTimeEdit* e : {v.edTimeInicio, v.edTimeFin}) {
    EXPECT_EQ(e->minimumTime(), QTime(23, 0, 0));
    EXPECT_EQ(e->maximumTime(), QTime(23, 59, 59));
  }
  EXPECT_EQ(v.edTimeInicio->time(), QTime(23, 2, 5));
  EXPECT_EQ(v.edTimeFin->time(), QTime(23, 59, 59));

  // 3000.2 s is 23:50:00 after truncation. 3599.5 s rounds up to 24:00:00, which a QTime cannot
  // hold, so the end field stays at its maximum of 23:59:59.
  v.Reproductor->SetPosition(3000.2);
  v.btnSetinicio->click();
  v.Reproductor->SetPosition(3599.5);
  v.btnSetFin->click();
  EXPECT_EQ(v.edTimeInicio->time(), QTime(23, 50, 0));
  EXPECT_EQ(v.edTimeFin->time(), QTime(23, 59, 59));

  TCarpetaTemporal salida;
  dialogos_.archivos = {salida / "medianoche.m4a"};
  v.btnGenera->click();
  EXPECT_EQ(dialogos_.Ultimo(), "El fidente fué generado exitosamente.");
  // 23:50:00 to 23:59:59 gives 599 s.
  EXPECT_NEAR(DuracionFfprobe(salida / "medianoche.m4a"), 599.0, 0.2);
  fs::remove(once);
}

// The untouched window plays the 3 s recording and closes itself at the end, returning mrCancel
// well under 10 s.
TEST_F(Reproductor, SinTocarSeCierraAlTerminar) {
  QElapsedTimer t;
  t.start();
  EXPECT_EQ(ShowAudioPlayer<TFrmFidentesPlayer>(Corta(), -1, EncodeDateTime(2024, 3, 15, 11, 0, 0),
                                                tsShowPlayed, 1),
            mrCancel);
  EXPECT_LT(t.elapsed(), 10000);

  // Once touched it stays open after the end, until closed.
  bool abiertaAlFinal = false;
  // Fires 100 ms after the modal player opens. Pausing and resuming marks the window as touched.
  // The lambda waits for playback to stop and for no audio notifications to be pending, so any
  // close-at-end would already have happened. Only then does it read visibility and close the
  // window.
  QTimer::singleShot(100, [&] {
    auto* v = qobject_cast<TFrmFidentesPlayer*>(QApplication::activeModalWidget());
    ASSERT_NE(v, nullptr);
    v->btnPause->click();
    v->btnPause->click();  // resumes
    EXPECT_TRUE(v->UserTouched());
    EsperarHasta([v] { return !v->Reproductor->IsPlaying(); }, 8000);
    EsperarHasta([] { return fid::audio::NotificacionesDeAudioPendientes() == 0; }, 8000);
    abiertaAlFinal = v->isVisible();
    v->btnCancelar()->click();
  });
  ShowAudioPlayer<TFrmFidentesPlayer>(Corta(), -1, EncodeDateTime(2024, 3, 15, 11, 0, 0),
                                      tsShowPlayed, 1);
  EXPECT_TRUE(abiertaAlFinal);
}
