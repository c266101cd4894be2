// The main of a fuzz target built without libFuzzer: runs every file of the folders (or the files)
// it is given through the target, in name order, saying what it runs. A failed check aborts the
// process, so a replay is a test. Nothing to run is an error too: a wrong folder must not pass.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);

namespace {

bool Run(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "cannot read %s: %s\n", qPrintable(path), qPrintable(file.errorString()));
        return false;
    }
    const QByteArray bytes = file.readAll();
    // A buffer of the input's exact size, as libFuzzer hands out, so reads past it are seen.
    const auto size = size_t(bytes.size());
    const std::unique_ptr<uint8_t[]> data(new uint8_t[size]);
    std::copy(bytes.begin(), bytes.end(), data.get());
    std::printf("run  %s (%zu bytes)\n", qPrintable(path), size);
    std::fflush(stdout);
    LLVMFuzzerTestOneInput(data.get(), size);
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s CORPUS_FOLDER_OR_FILE...\n", argv[0]);
        return 2;
    }
    int ran = 0;
    for (int i = 1; i < argc; ++i) {
        const QFileInfo arg(QString::fromLocal8Bit(argv[i]));
        QStringList files;
        if (arg.isDir()) {
            for (const QFileInfo &entry : QDir(arg.filePath()).entryInfoList(QDir::Files | QDir::Hidden, QDir::Name))
                files << entry.filePath();
        } else if (arg.exists()) {
            files << arg.filePath();
        } else {
            std::fprintf(stderr, "no such corpus folder or file: %s\n", argv[i]);
            return 2;
        }
        for (const QString &file : files) {
            if (!Run(file))
                return 1;
            ++ran;
        }
    }
    if (ran == 0) {
        std::fprintf(stderr, "nothing to run\n");
        return 1;
    }
    std::printf("%d inputs ran, every check held\n", ran);
    return 0;
}
