<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="ja">
<context>
    <name>Cli</name>
    <message>
        <source>%1（使い方は vistrel-cli --help）</source>
        <translation>%1 (see vistrel-cli --help)</translation>
    </message>
    <message>
        <source>知らないオプションです: %1</source>
        <translation>unknown option: %1</translation>
    </message>
    <message>
        <source>%1 の後に値が要ります</source>
        <translation>%1 needs a value</translation>
    </message>
    <message>
        <source>%1 は一度だけ指定してください</source>
        <translation>give %1 only once</translation>
    </message>
    <message>
        <source>run には入力ファイルと -o 出力ファイルが要ります</source>
        <translation>run needs an input file and -o output file</translation>
    </message>
    <message>
        <source>出力ファイルの拡張子は .bmp .jpg .jpeg .png .tif .tiff のどれかです: %1</source>
        <translation>the output file&apos;s extension must be one of .bmp .jpg .jpeg .png .tif .tiff: %1</translation>
    </message>
    <message>
        <source>histogram には入力ファイルを一つ指定してください</source>
        <translation>histogram needs exactly one input file</translation>
    </message>
    <message>
        <source>batch steps には処理と -- とファイルが要ります</source>
        <translation>batch steps needs steps, then --, then files</translation>
    </message>
    <message>
        <source>--jobs は 1 以上の整数です</source>
        <translation>--jobs must be a whole number of 1 or more</translation>
    </message>
    <message>
        <source>batch には gray、otsu、thinning、steps のどれかとファイルが要ります</source>
        <translation>batch needs one of gray, otsu, thinning, steps and files</translation>
    </message>
    <message>
        <source>知らない一括処理です: %1</source>
        <translation>unknown batch command: %1</translation>
    </message>
    <message>
        <source>コマンドがありません</source>
        <translation>no command given</translation>
    </message>
    <message>
        <source>メモリが足りません</source>
        <translation>out of memory</translation>
    </message>
    <message>
        <source>知らないコマンドです: %1</source>
        <translation>unknown command: %1</translation>
    </message>
    <message>
        <source>--jobs %1 は多すぎるため、コア数の 2 倍の %2 にします</source>
        <translation>--jobs %1 is too many; using %2, twice the number of cores</translation>
    </message>
    <message>
        <source>使い方:
  vistrel-cli run 入力ファイル -o 出力ファイル [処理 ...]
  vistrel-cli histogram 入力ファイル
  vistrel-cli batch [--jobs N] gray|otsu|thinning ファイル ...
  vistrel-cli batch [--jobs N] steps 処理 ... -- ファイル ...
  vistrel-cli measure [--min-area N] [--exclude-edges] 入力ファイル [処理 ...]
  vistrel-cli measure [--jobs N] [--min-area N] [--exclude-edges] [処理 ...] -- ファイル ...
  vistrel-cli skeleton [--summary] 入力ファイル [処理 ...]
  vistrel-cli skeleton [--summary] [--jobs N] [処理 ...] -- ファイル ...
  vistrel-cli --help | --version

run        入力ファイル (.bmp .jpg .jpeg .png .tif .tiff) をウィンドウの「開く」と
           同じく開き、処理を順にメニューのコマンドと同じく行って、最後の処理の
           後の画像（処理がなければ開いた画像）を出力ファイルに書きます。形式は
           出力ファイルの拡張子で決まり、拡張子がなければ .bmp を付けます。
histogram  入力ファイルを読み込んだときの重み付け明度のヒストグラムを
           「明度 画素数」の 256 行で表示します。
batch      一括処理をファイルに行います: gray（重み付け明度）、otsu（重み付け
           明度の後、判別分析法で二値化）、thinning（細線化）。i 番目の結果は
           i 番目のファイルと同じフォルダに 明度i.bmp、二値i.bmp、細線化i.bmp
           として書かれ、そのパスを表示します。結果が選んだファイルのどれかを
           置き換えることになるときは、何も読み書きしません。パスはファイルの
           順に表示します。--jobs N で最大 N 個のファイルを同時に処理します
           （省略時はプロセッサのコア数、最大はその 2 倍）。結果は同じです。
           steps 処理 ... -- ファイル ... は、-- より前の処理を run と同じく
           各ファイルに行い、i 番目の結果を 手順i.bmp として書きます。
measure    入力ファイルを run と同じく開いて処理を行い、その後の二値画像の図形
           （8 連結の黒画素の集まり）を測って、CSV で標準出力に表示します。列は
           id,area,left,top,width,height,cx,cy,holes,perimeter: 番号（最初の画素の
           ラスター順）、画素数、外接矩形の左・上・幅・高さ、重心 x・y（左上の
           画素の中心から右・下へ）、穴の数、周囲長（scikit-image の perimeter）。
           処理の「threshold N」は標準エラー出力に出ます。二値画像でなければ何も
           表示しません。--min-area N は N 画素未満の図形を、--exclude-edges は
           画像の最初か最後の行か列に画素のある図形を表から除きます（番号は
           変わりません）。処理 ... -- ファイル ... は、処理を各ファイルに行い、
           先頭の列 file にパスを入れた一つの CSV にします（ファイルの順、
           --jobs N は batch と同じ）。読めないファイルや二値画像にならない
           ファイルは表から除き、標準エラー出力に書きます。
skeleton   入力ファイルを run と同じく開いて処理を行い、二値画像の黒い画素を
           骨格としてその枝を CSV で表示します（列 id,skeleton,kind,x0,y0,
           x1,y1,length。kind は end-end end-junction junction-junction
           cycle のどれか）。--summary では骨格ごとに 1 行（列 skeleton,
           branches,endpoints,junctions,isolated,length）。処理の後の画像が
           二値でなければ何も表示しません。-- の後に多くのファイルを指定
           すると、先頭に file の列を付けてファイルの順に表示します。

処理:
  revert          入力ファイルを読み直す
  gray-average    (R + G + B) / 3
  gray-weighted   (30 R + 59 G + 11 B) / 100
  threshold=N     二値化: 青が N より大きければ白、そうでなければ黒
                  (N は 0 から 255 の整数)。「threshold N」を表示
  otsu            明度変換で描いたヒストグラムの棒から判別分析法（大津の方法）で
                  求めたしきい値で二値化。「threshold N」を表示
  contour         黒い図形を輪郭線にする
  thinning        黒い図形を幅 1 画素の線に細線化する
  moving-average  赤の 5 x 5 移動平均
  auto=METHOD     青のヒストグラムから自動で求めたしきい値で二値化。
                  「threshold N」を表示。METHOD: isodata li mean minimum
                  intermodes triangle yen huang maxentropy moments minerror
                  percentile otsu-full。otsu-full はウィンドウの自動しきい値の
                  「大津（全ヒストグラム）」で、256 段階の画素数すべてから
                  大津の方法で求めるので、otsu とはしきい値が違うことがあります
  sauvola=W,K     Sauvola の局所しきい値で二値化（W は 3 から 255 の奇数の
                  窓、K は -10 から 10）
  niblack=W,K     Niblack の局所しきい値で二値化（同上）
  prune=L         二値画像の骨格から長さ L より短いひげ（端点から分岐点までの枝）を
                  除く（L は 1 から 10000 の整数）

オプション（-o、--jobs、--min-area、--exclude-edges、--summary、--help）は -- より前ならどこに置いてもかまいません。
-- より後はすべてファイルや処理として読みます（- で始まるファイル名に）。
batch steps、measure と skeleton では -- が処理とファイルの区切りです。
--jobs N は --jobs=N とも書けます（--min-area N も同じ）。

メッセージは標準エラー出力に出ます（measure と skeleton では「threshold N」も）。ファイル
についての警告（24 ビットでない）では処理を止めません。

終了ステータス: 0 完了。1 処理がメッセージを出して行われなかった（何も書かない）、
一括処理で読めないファイルがあった（ほかは書いた）、measure や skeleton の画像が
二値画像でなかった、またはそれらで表から除いたファイルがあった。2 引数の誤り、
入力ファイルが読めない、出力ファイルが書けない、一括処理の結果が選んだ
ファイルを置き換えることになる、または結果のフォルダに別の一括処理が
書き込んでいる（一括処理では何も読み書きしない）。
</source>
        <translation>Usage:
  vistrel-cli run INPUT -o OUTPUT [STEP ...]
  vistrel-cli histogram INPUT
  vistrel-cli batch [--jobs N] gray|otsu|thinning FILE ...
  vistrel-cli batch [--jobs N] steps STEP ... -- FILE ...
  vistrel-cli measure [--min-area N] [--exclude-edges] INPUT [STEP ...]
  vistrel-cli measure [--jobs N] [--min-area N] [--exclude-edges] [STEP ...] -- FILE ...
  vistrel-cli skeleton [--summary] INPUT [STEP ...]
  vistrel-cli skeleton [--summary] [--jobs N] [STEP ...] -- FILE ...
  vistrel-cli --help | --version

run        Opens INPUT (.bmp .jpg .jpeg .png .tif .tiff) as the window&apos;s Open
           does, takes the steps in order as the menu commands do, and writes
           the image after the last step (the image as opened when there are
           none) to OUTPUT. Its extension gives the format; .bmp is added
           when it has none.
histogram  Prints the histogram of the weighted gray levels of INPUT as read,
           as 256 lines &quot;LEVEL COUNT&quot;.
batch      Runs a batch command over the files: gray (weighted gray), otsu
           (weighted gray, then binarized by Otsu&apos;s method), thinning. The
           i-th result is written beside the i-th file as 明度i.bmp, 二値i.bmp
           or 細線化i.bmp, and its path is printed. When a result would
           replace one of the chosen files, nothing is read or written.
           Paths are printed in the order of the files. --jobs N processes
           up to N files at once (by default, the number of processor
           cores; at most twice that); the results are the same.
           steps STEP ... -- FILE ... takes the steps before -- on each file
           as run does, and writes the i-th result as 手順i.bmp.
measure    Opens INPUT and takes the steps as run does, then measures the
           figures (8-connected sets of black pixels) of the binary picture
           they leave and prints them as CSV on standard output. Columns:
           id,area,left,top,width,height,cx,cy,holes,perimeter: the number
           (raster order of the first pixel), pixels, the bounding box&apos;s
           left, top, width and height, the centroid&apos;s x and y (right and
           down from the centre of the top-left pixel), holes, and the
           perimeter (scikit-image&apos;s perimeter). The steps&apos; &quot;threshold N&quot;
           lines go to standard error. A picture that is not binary prints
           nothing. --min-area N leaves figures of fewer than N pixels out of
           the table, --exclude-edges those with a pixel in the first or last
           row or column (the numbers stay the same). STEP ... -- FILE ...
           takes the steps on each file and prints one CSV whose first
           column, file, holds the path (in the order of the files; --jobs N
           as in batch). A file that cannot be read or is not binary after
           the steps is left out of the table and named on standard error.
skeleton   Opens INPUT and takes the steps as run does, then prints the
           branches of the skeletons, the black pixels of the binary picture,
           as CSV (columns id,skeleton,kind,x0,y0,x1,y1,length; kind is
           end-end, end-junction, junction-junction or cycle). --summary
           prints one row per skeleton instead (columns skeleton,branches,
           endpoints,junctions,isolated,length). When the picture after the
           steps is not binary, nothing is printed. With many files after
           --, a first column file is added, in the order of the files.

Steps:
  revert          read the input file again
  gray-average    (R + G + B) / 3
  gray-weighted   (30 R + 59 G + 11 B) / 100
  threshold=N     binarize: white where blue is above N, black elsewhere
                  (N a whole number from 0 to 255). Prints &quot;threshold N&quot;
  otsu            Otsu (drawn histogram): binarize at the threshold Otsu&apos;s
                  method finds in the bars of the histogram a gray conversion
                  drew. Prints &quot;threshold N&quot;
  contour         turn black shapes into their outlines
  thinning        thin black shapes to lines one pixel wide
  moving-average  5 x 5 moving average of red
  auto=METHOD     binarise at a threshold found from the histogram of blue;
                  prints &quot;threshold N&quot;. METHOD: isodata li mean minimum
                  intermodes triangle yen huang maxentropy moments minerror
                  percentile otsu-full. otsu-full is the window&apos;s automatic
                  threshold Otsu (full histogram): Otsu&apos;s method on the
                  counts of all 256 levels, so its threshold may differ from
                  otsu&apos;s
  sauvola=W,K     binarise by Sauvola&apos;s local threshold (W an odd window of
                  3 to 255, K from -10 to 10)
  niblack=W,K     binarise by Niblack&apos;s local threshold (the same)
  prune=L         remove the spurs (branches from an endpoint to a junction)
                  shorter than L from the skeletons of a binary picture (L a
                  whole number from 1 to 10000)

Options (-o, --jobs, --min-area, --exclude-edges, --summary, --help) may
stand anywhere before --. Everything after -- is read as files or steps (for
file names that start with -). In batch steps, measure and skeleton, -- separates
the steps from the files. --jobs N may also be written --jobs=N (and --min-area N
likewise).

Messages go to standard error (for measure and skeleton, &quot;threshold N&quot; too). A
warning about a file (not 24-bit) does not stop the steps.

Exit status: 0 done. 1 a step refused with a message (nothing written), a
batch had files it could not read (the others were written), the picture of
measure or skeleton was not binary, or either left files out of the table. 2 a mistake
in the arguments, an input file that cannot be read, an output file that
cannot be written, a batch whose results would replace chosen files, or a
batch into a folder another batch is writing to (the batch reads and writes
nothing).
</translation>
    </message>
    <message>
        <source>--min-area は 0 以上の整数です</source>
        <translation>--min-area takes a whole number, 0 or more</translation>
    </message>
    <message>
        <source>measure には入力ファイルか、-- とファイルが要ります</source>
        <translation>measure needs an input file, or -- and files</translation>
    </message>
    <message>
        <source>--jobs は -- の後にファイルを並べるときに使います</source>
        <translation>--jobs is for files listed after --</translation>
    </message>
    <message>
        <source>skeleton には入力ファイル、または処理と -- とファイルが要ります</source>
        <translation>skeleton needs an input file, or steps, -- and files</translation>
    </message>
</context>
<context>
    <name>Commands</name>
    <message>
        <source>出力ファイル %1 が選択されたファイルと同じです。一括処理を中止しました</source>
        <translation>The output file %1 is one of the chosen files. The batch was not run.</translation>
    </message>
    <message>
        <source>、</source>
        <translation>, </translation>
    </message>
    <message>
        <source>開く %1</source>
        <translation>Open %1</translation>
    </message>
    <message>
        <source>画像を戻す</source>
        <translation>Revert</translation>
    </message>
    <message>
        <source>RGB平均</source>
        <translation>Grayscale (Average)</translation>
    </message>
    <message>
        <source>RGB重み付け</source>
        <translation>Grayscale (Weighted)</translation>
    </message>
    <message>
        <source>輪郭線追跡</source>
        <translation>Trace Contours</translation>
    </message>
    <message>
        <source>細線化</source>
        <translation>Thin</translation>
    </message>
    <message>
        <source>移動平均</source>
        <translation>Moving Average</translation>
    </message>
    <message>
        <source>threshold は 0 から 255 の整数です: %1</source>
        <translation>threshold must be a whole number from 0 to 255: %1</translation>
    </message>
    <message>
        <source>指定値 %1</source>
        <translation>Threshold %1</translation>
    </message>
    <message>
        <source>判別分析法（しきい値 %1）</source>
        <translation>Otsu (drawn histogram) (threshold %1)</translation>
    </message>
    <message>
        <source>ファイル %1 の処理 %2 が行われませんでした</source>
        <translation>Step %2 was not done on the file %1</translation>
    </message>
    <message>
        <source>ファイル %1 を読み込めません（%2）</source>
        <translation>Cannot read the file %1 (%2)</translation>
    </message>
    <message>
        <source>画像が24ビットマップ形式ではありません．正常に処理できない可能性があります．</source>
        <translation>The image is not a 24-bit bitmap. It may not be processed correctly.</translation>
    </message>
    <message>
        <source>画像が読み込まれていません</source>
        <translation>No image is open</translation>
    </message>
    <message>
        <source>先に明度画像変換を実行してください</source>
        <translation>Convert the image to grayscale first</translation>
    </message>
    <message>
        <source>保存する画像がありません</source>
        <translation>There is no image to save</translation>
    </message>
    <message>
        <source>一括処理完了！</source>
        <translation>Batch complete!</translation>
    </message>
    <message>
        <source>一括処理をキャンセルしました（書き込んだ出力 %1 件）</source>
        <translation>Batch cancelled (%1 outputs written)</translation>
    </message>
    <message>
        <source>窓は %1 から %2 の奇数、k は %3 から %4 の数です（窓,k）: %5</source>
        <translation>The window is an odd number from %1 to %2 and k a number from %3 to %4 (window,k): %5</translation>
    </message>
    <message>
        <source>自動しきい値 %1（しきい値 %2）</source>
        <translation>Automatic threshold %1 (threshold %2)</translation>
    </message>
    <message>
        <source>局所しきい値 %1（窓 %2、k %3）</source>
        <translation>Local threshold %1 (window %2, k %3)</translation>
    </message>
    <message>
        <source>%1 では今の画像のしきい値が決まりません（画像は変わりません）</source>
        <translation>%1 finds no threshold for the current image (the image is unchanged)</translation>
    </message>
    <message>
        <source>フォルダ %1 には別の一括処理が書き込んでいます。一括処理を中止しました</source>
        <translation>Another batch is writing into the folder %1. The batch was not run.</translation>
    </message>
    <message>
        <source>知らない自動しきい値です: %1（%2 のどれかです）</source>
        <translation>unknown automatic threshold: %1 (one of %2)</translation>
    </message>
    <message>
        <source>知らない処理です: %1（%2 のどれかです）</source>
        <translation>unknown step: %1 (one of %2)</translation>
    </message>
    <message>
        <source>ファイル %1 の名前には改行があり、コマンドの行には書けないため、コピーしませんでした</source>
        <translation>Not copied: the name of the file %1 holds a line break, which a command line cannot write</translation>
    </message>
    <message>
        <source>%1 は UTF-8 でない名前のため、同じ名前のまま扱えません</source>
        <translation>%1 is not a UTF-8 name and cannot be used as it is</translation>
    </message>
    <message>
        <source>大津（全ヒストグラム）</source>
        <translation>Otsu (full histogram)</translation>
    </message>
    <message>
        <source>明度画像作成</source>
        <translation>Grayscale</translation>
    </message>
    <message>
        <source>2値画像作成(判別分析)</source>
        <translation>Binarize (Otsu, drawn histogram)</translation>
    </message>
    <message>
        <source>一括処理 %1（%2 ファイル）</source>
        <translation>Batch %1 (files: %2)</translation>
    </message>
    <message>
        <source>ファイル %1: %2</source>
        <translation>File %1: %2</translation>
    </message>
    <message>
        <source>prune は 1 から 10000 の整数です: %1</source>
        <translation>prune must be a whole number from 1 to 10000: %1</translation>
    </message>
    <message>
        <source>ひげ除去 %1</source>
        <translation>Prune spurs %1</translation>
    </message>
    <message>
        <source>先に二値化を実行してください</source>
        <translation>Binarize the image first</translation>
    </message>
</context>
<context>
    <name>Image</name>
    <message>
        <source>%1（%2）</source>
        <translation>%1 (%2)</translation>
    </message>
    <message>
        <source>ファイル %1 を作成できません</source>
        <translation>Cannot create the file %1</translation>
    </message>
    <message>
        <source>ファイル %1 に書き込めません</source>
        <translation>Cannot write to the file %1</translation>
    </message>
    <message>
        <source>ディスクの空きが足りません</source>
        <translation>the disk is full</translation>
    </message>
    <message>
        <source>読み取り専用です</source>
        <translation>it is read-only</translation>
    </message>
    <message>
        <source>書き込みの許可がありません</source>
        <translation>no permission to write</translation>
    </message>
    <message>
        <source>フォルダがありません</source>
        <translation>the folder does not exist</translation>
    </message>
    <message>
        <source>フォルダです</source>
        <translation>it is a folder</translation>
    </message>
    <message>
        <source>ファイルが大きすぎます</source>
        <translation>the file is too large</translation>
    </message>
    <message>
        <source>画像が大きすぎます（%1 × %2 画素）</source>
        <translation>The image is too large (%1 × %2 pixels)</translation>
    </message>
    <message>
        <source>保存する画像がありません</source>
        <translation>There is no image to save</translation>
    </message>
    <message>
        <source>読み込める形式の拡張子（.bmp .jpg .jpeg .png .tif .tiff）ではありません</source>
        <translation>not the extension of a readable format (.bmp .jpg .jpeg .png .tif .tiff)</translation>
    </message>
    <message>
        <source>ファイルがありません</source>
        <translation>the file does not exist</translation>
    </message>
    <message>
        <source>空のファイルです</source>
        <translation>the file is empty</translation>
    </message>
    <message>
        <source>読み取りの許可がありません</source>
        <translation>no permission to read</translation>
    </message>
    <message>
        <source>通常のファイルではありません</source>
        <translation>not a regular file</translation>
    </message>
    <message>
        <source>ファイルを開けません</source>
        <translation>the file cannot be opened</translation>
    </message>
    <message>
        <source>読み込み中に変更されました</source>
        <translation>it changed while being read</translation>
    </message>
    <message>
        <source>画像データが壊れているか、画像ではありません</source>
        <translation>the image data is damaged, or it is not an image</translation>
    </message>
    <message>
        <source>画像が大きすぎます</source>
        <translation>the image is too large</translation>
    </message>
    <message>
        <source>対応していない形式です</source>
        <translation>the format is not supported</translation>
    </message>
    <message>
        <source>スキャンライン のインデックスが範囲を越えました</source>
        <translation>Scan line index out of range</translation>
    </message>
    <message>
        <source>%1 はフォルダです。保存するファイルの名前を指定してください</source>
        <translation>%1 is a folder. Give the name of the file to save</translation>
    </message>
    <message>
        <source>ファイル %1 には保存できません（保存できる形式は .bmp .jpg .jpeg .png .tif .tiff です）</source>
        <translation>Cannot save to the file %1 (the formats that can be saved are .bmp .jpg .jpeg .png .tif .tiff)</translation>
    </message>
    <message>
        <source>リンク先がありません</source>
        <translation>the target of the link does not exist</translation>
    </message>
    <message>
        <source>%1 はフォルダの名前です（/ で終わっています）。保存するファイルの名前を指定してください</source>
        <translation>%1 names a folder (it ends in /). Give the name of the file to save</translation>
    </message>
    <message>
        <source>%1: %2</source>
        <translation>%1: %2</translation>
    </message>
    <message>
        <source>ほかのプログラムが書き込み用に開いています</source>
        <translation>another program has it open for writing</translation>
    </message>
    <message>
        <source>展開に要するメモリが上限の %1 MB を超えます</source>
        <translation>decoding it needs more memory than the limit of %1 MB</translation>
    </message>
</context>
<context>
    <name>Main</name>
    <message>
        <source>使い方: vistrel [ファイル]
  ワークベンチを起動し、ファイルが指定されていればそれを「開く」と同じく開きます。
  --help     この説明を表示する
  --version  バージョン情報を表示する
</source>
        <translation>Usage: vistrel [FILE]
  Starts the workbench and, given a file, opens it as File &gt; Open does.
  --help     show this help
  --version  show the version
</translation>
    </message>
</context>
<context>
    <name>Python</name>
    <message>
        <source>画像は numpy の配列です（渡されたのは %1）</source>
        <translation>The picture must be a numpy array (got %1)</translation>
    </message>
    <message>
        <source>画像は dtype uint8、形 (高さ, 幅, 3)（高さと幅は 1 以上）の C 連続の配列です（渡されたのは dtype %1、形 %2）</source>
        <translation>The picture must be a C-contiguous array of dtype uint8 and shape (height, width, 3), height and width at least 1 (got dtype %1, shape %2)</translation>
    </message>
    <message>
        <source>画像は C 連続の配列です（numpy.ascontiguousarray で作れます）</source>
        <translation>The picture must be a C-contiguous array (numpy.ascontiguousarray makes one)</translation>
    </message>
    <message>
        <source>画像が大きすぎます（%1 x %2 画素、最大 %3 画素）</source>
        <translation>The picture is too large (%1 x %2 pixels, at most %3 pixels)</translation>
    </message>
    <message>
        <source>threads は 1 以上の整数か None です: %1</source>
        <translation>threads must be an integer of 1 or more, or None: %1</translation>
    </message>
    <message>
        <source>処理は文字列の並びです（渡されたのは %1）</source>
        <translation>Steps must be a sequence of strings (got %1)</translation>
    </message>
    <message>
        <source>知らない明度変換です: %1（average weighted のどれかです）</source>
        <translation>Unknown gray conversion: %1 (one of average weighted)</translation>
    </message>
</context>
<context>
    <name>Window</name>
    <message>
        <source>情報</source>
        <translation>Information</translation>
    </message>
    <message>
        <source>警告</source>
        <translation>Warning</translation>
    </message>
    <message>
        <source>エラー</source>
        <translation>Error</translation>
    </message>
    <message>
        <source>バージョン情報</source>
        <translation>About Vistrel</translation>
    </message>
    <message>
        <source>メモリが足りません</source>
        <translation>Out of memory</translation>
    </message>
    <message>
        <source>%1 %2
画像処理ワークベンチ

Qt %3
%4

MIT ライセンス</source>
        <translation>%1 %2
Image processing workbench

Qt %3
%4

MIT License</translation>
    </message>
</context>
<context>
    <name>vistrel::FigureOptionsDialog</name>
    <message>
        <source>画像の縁に触れる図形を除く(&amp;E)</source>
        <translation>&amp;Exclude figures touching the image edge</translation>
    </message>
    <message>
        <source>粒子解析</source>
        <translation>Analyze Particles</translation>
    </message>
    <message>
        <source> 画素</source>
        <translation> pixels</translation>
    </message>
    <message>
        <source>最小の面積(&amp;M):</source>
        <translation>&amp;Minimum area:</translation>
    </message>
</context>
<context>
    <name>vistrel::LocalThresholdDialog</name>
    <message>
        <source>局所しきい値</source>
        <translation>Local Threshold</translation>
    </message>
    <message>
        <source>方法(&amp;M)</source>
        <translation>&amp;Method</translation>
    </message>
    <message>
        <source>窓の大きさ(&amp;W)</source>
        <translation>&amp;Window size</translation>
    </message>
    <message>
        <source>k(&amp;K)</source>
        <translation>&amp;k</translation>
    </message>
    <message>
        <source>窓は %1 から %2 の奇数です</source>
        <translation>The window is an odd number from %1 to %2</translation>
    </message>
    <message>
        <source>k は %1 から %2 の数です</source>
        <translation>k is a number from %1 to %2</translation>
    </message>
</context>
<context>
    <name>vistrel::ResultsPanel</name>
    <message>
        <source>コピー(&amp;C)</source>
        <translation>&amp;Copy</translation>
    </message>
    <message>
        <source>CSVで保存(&amp;V)...</source>
        <translation>Sa&amp;ve as CSV...</translation>
    </message>
    <message>
        <source>この表は前の画像のものです。もう一度解析すると今の画像の表になります。</source>
        <translation>This table describes an earlier picture. Analyse again for the picture shown.</translation>
    </message>
</context>
<context>
    <name>vistrel::TForm1</name>
    <message>
        <source>画像ファイル|*.bmp;*.jpg;*.jpeg;*.png;*.tif;*.tiff|ビットマップファイル|*.bmp|JPEG ファイル|*.jpg;*.jpeg|PNG ファイル|*.png|TIFF ファイル|*.tif;*.tiff</source>
        <translation>Image files|*.bmp;*.jpg;*.jpeg;*.png;*.tif;*.tiff|Bitmap files|*.bmp|JPEG files|*.jpg;*.jpeg|PNG files|*.png|TIFF files|*.tif;*.tiff</translation>
    </message>
    <message>
        <source>ビットマップ|*.bmp|JPEG|*.jpg;*.jpeg|PNG|*.png|TIFF|*.tif;*.tiff</source>
        <translation>Bitmap|*.bmp|JPEG|*.jpg;*.jpeg|PNG|*.png|TIFF|*.tif;*.tiff</translation>
    </message>
    <message>
        <source>ファイル(&amp;F)</source>
        <translation>&amp;File</translation>
    </message>
    <message>
        <source>開く(&amp;O)...</source>
        <translation>&amp;Open...</translation>
    </message>
    <message>
        <source>最近使ったファイル(&amp;R)</source>
        <translation>Open &amp;Recent</translation>
    </message>
    <message>
        <source>名前をつけて保存(&amp;A)...</source>
        <translation>Save &amp;As...</translation>
    </message>
    <message>
        <source>終了(&amp;X)</source>
        <translation>E&amp;xit</translation>
    </message>
    <message>
        <source>編集(&amp;E)</source>
        <translation>&amp;Edit</translation>
    </message>
    <message>
        <source>元に戻す(&amp;U)</source>
        <translation>&amp;Undo</translation>
    </message>
    <message>
        <source>やり直し(&amp;R)</source>
        <translation>&amp;Redo</translation>
    </message>
    <message>
        <source>画像を戻す(&amp;V)</source>
        <translation>Re&amp;vert</translation>
    </message>
    <message>
        <source>手順をコマンドとしてコピー(&amp;C)</source>
        <translation>&amp;Copy Steps as Command</translation>
    </message>
    <message>
        <source>画像加工(&amp;P)</source>
        <translation>&amp;Process</translation>
    </message>
    <message>
        <source>明度画像作成(&amp;G)</source>
        <translation>&amp;Grayscale</translation>
    </message>
    <message>
        <source>RGB平均(&amp;A)</source>
        <translation>&amp;Average</translation>
    </message>
    <message>
        <source>RGB重み付け(&amp;W)</source>
        <translation>&amp;Weighted</translation>
    </message>
    <message>
        <source>二値化(&amp;B)</source>
        <translation>&amp;Binarize</translation>
    </message>
    <message>
        <source>判別分析法(&amp;O)</source>
        <translation>&amp;Otsu (drawn histogram)</translation>
    </message>
    <message>
        <source>指定値(&amp;T)</source>
        <translation>&amp;Threshold</translation>
    </message>
    <message>
        <source>輪郭線追跡(&amp;C)</source>
        <translation>Trace &amp;Contours</translation>
    </message>
    <message>
        <source>細線化(&amp;T)</source>
        <translation>&amp;Thin</translation>
    </message>
    <message>
        <source>フィルタ(&amp;F)</source>
        <translation>&amp;Filter</translation>
    </message>
    <message>
        <source>移動平均(&amp;M)</source>
        <translation>&amp;Moving Average</translation>
    </message>
    <message>
        <source>一括処理(&amp;B)</source>
        <translation>&amp;Batch</translation>
    </message>
    <message>
        <source>明度画像作成(&amp;G)...</source>
        <translation>&amp;Grayscale...</translation>
    </message>
    <message>
        <source>2値画像作成(判別分析)(&amp;B)...</source>
        <translation>&amp;Binarize (Otsu, drawn histogram)...</translation>
    </message>
    <message>
        <source>細線化(&amp;T)...</source>
        <translation>&amp;Thin...</translation>
    </message>
    <message>
        <source>履歴の手順で一括処理(&amp;S)...</source>
        <translation>Run History &amp;Steps...</translation>
    </message>
    <message>
        <source>ヘルプ(&amp;H)</source>
        <translation>&amp;Help</translation>
    </message>
    <message>
        <source>バージョン情報(&amp;A)</source>
        <translation>&amp;About Vistrel</translation>
    </message>
    <message>
        <source>表示(&amp;V)</source>
        <translation>&amp;View</translation>
    </message>
    <message>
        <source>拡大(&amp;I)</source>
        <translation>Zoom &amp;In</translation>
    </message>
    <message>
        <source>縮小(&amp;O)</source>
        <translation>Zoom &amp;Out</translation>
    </message>
    <message>
        <source>全体表示(&amp;F)</source>
        <translation>&amp;Fit to Window</translation>
    </message>
    <message>
        <source>等倍表示(&amp;A)</source>
        <translation>&amp;Actual Size</translation>
    </message>
    <message>
        <source>左右の表示を連動(&amp;L)</source>
        <translation>&amp;Link Views</translation>
    </message>
    <message>
        <source>しきい値プレビュー(&amp;P)</source>
        <translation>Threshold &amp;Preview</translation>
    </message>
    <message>
        <source>履歴</source>
        <translation>History</translation>
    </message>
    <message>
        <source>履歴(&amp;H)</source>
        <translation>&amp;History</translation>
    </message>
    <message>
        <source>元に戻す(&amp;U): %1</source>
        <translation>&amp;Undo %1</translation>
    </message>
    <message>
        <source>やり直し(&amp;R): %1</source>
        <translation>&amp;Redo %1</translation>
    </message>
    <message>
        <source>しきい値 %1</source>
        <translation>Threshold %1</translation>
    </message>
    <message>
        <source>読み込めなかったファイル（出力なし）:</source>
        <translation>Files not read (no output):</translation>
    </message>
    <message>
        <source>キャンセル</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>しきい値</source>
        <translation>Threshold</translation>
    </message>
    <message>
        <source>自動しきい値(&amp;A)...</source>
        <translation>&amp;Automatic Threshold...</translation>
    </message>
    <message>
        <source>局所しきい値(&amp;L)...</source>
        <translation>&amp;Local Threshold...</translation>
    </message>
    <message>
        <source>%1（%2）</source>
        <translation>%1 (%2)</translation>
    </message>
    <message>
        <source>一括処理中
%1 / %2 完了</source>
        <translation>Processing
%1 of %2 done</translation>
    </message>
    <message>
        <source>一括処理中
%1 / %2 完了
処理中: %3</source>
        <translation>Processing
%1 of %2 done
Now: %3</translation>
    </message>
    <message>
        <source>%1 に保存しました</source>
        <translation>Saved to %1</translation>
    </message>
    <message>
        <source>コマンドの行をコピーしました</source>
        <translation>Command line copied</translation>
    </message>
    <message>
        <source>明度変換で描いたヒストグラムの棒から大津の方法でしきい値を求めます。自動しきい値の「大津（全ヒストグラム）」は 256 段階の画素数すべてから求めるので、しきい値が違うことがあります。</source>
        <translation>Finds the threshold by Otsu&apos;s method from the bars of the histogram a gray conversion drew. Automatic Threshold&apos;s Otsu (full histogram) reads the counts of all 256 levels, so its threshold may differ.</translation>
    </message>
    <message>
        <source>ひげ除去(&amp;S)...</source>
        <translation>Prune &amp;Spurs...</translation>
    </message>
    <message>
        <source>ひげ除去</source>
        <translation>Prune Spurs</translation>
    </message>
    <message>
        <source>これより短いひげを除く長さ(&amp;L):</source>
        <translation>Remove spurs shorter than this &amp;length:</translation>
    </message>
    <message>
        <source>CSV ファイル|*.csv</source>
        <translation>CSV files|*.csv</translation>
    </message>
    <message>
        <source>図形 %1 個、面積の合計 %2、平均 %3、画像の %4 %</source>
        <translation>%1 figures, total area %2, mean %3, %4 % of the image</translation>
    </message>
    <message>
        <source>解析(&amp;A)</source>
        <translation>&amp;Analyze</translation>
    </message>
    <message>
        <source>粒子解析(&amp;P)...</source>
        <translation>Analyze &amp;Particles...</translation>
    </message>
    <message>
        <source>結果をCSVで保存(&amp;S)...</source>
        <translation>&amp;Save Results as CSV...</translation>
    </message>
    <message>
        <source>図形の枠を表示(&amp;B)</source>
        <translation>Show Figure &amp;Boxes</translation>
    </message>
    <message>
        <source>結果</source>
        <translation>Results</translation>
    </message>
    <message>
        <source>結果(&amp;R)</source>
        <translation>&amp;Results</translation>
    </message>
    <message>
        <source>%1 に書き込みました</source>
        <translation>Wrote %1</translation>
    </message>
    <message>
        <source>ファイルについての警告:</source>
        <translation>Warnings about files:</translation>
    </message>
    <message>
        <source>骨格 %1 個、枝 %2 本、端点 %3、分岐点 %4、長さの合計 %5</source>
        <translation>%1 skeletons, %2 branches, %3 endpoints, %4 junctions, total length %5</translation>
    </message>
    <message>
        <source>骨格解析(&amp;K)...</source>
        <translation>Analyze S&amp;keleton...</translation>
    </message>
    <message>
        <source>端点と分岐点を表示(&amp;J)</source>
        <translation>Show Endpoints and &amp;Junctions</translation>
    </message>
    <message>
        <source>枝</source>
        <translation>Branches</translation>
    </message>
    <message>
        <source>骨格</source>
        <translation>Skeletons</translation>
    </message>
</context>
<context>
    <name>vistrel::ThresholdGallery</name>
    <message>
        <source>自動しきい値</source>
        <translation>Automatic Threshold</translation>
    </message>
    <message>
        <source>計算中...</source>
        <translation>Working...</translation>
    </message>
    <message>
        <source>しきい値の決め方を選んでください</source>
        <translation>Choose how to find the threshold</translation>
    </message>
    <message>
        <source>しきい値 %1</source>
        <translation>Threshold %1</translation>
    </message>
    <message>
        <source>しきい値なし</source>
        <translation>no threshold</translation>
    </message>
    <message>
        <source>カラーの画像です。どの方法も青の値で二値化します。明るさで分けるには、先に明度画像作成をしてください。</source>
        <translation>This is a colour picture: every method binarizes its blue values. To split it by brightness, make it Grayscale first.</translation>
    </message>
    <message>
        <source>256 段階の画素数すべてから大津の方法でしきい値を求めます。判別分析法は明度変換で描いたヒストグラムの棒から求めるので、しきい値が違うことがあります。</source>
        <translation>Finds the threshold by Otsu&apos;s method from the counts of all 256 levels. Otsu (drawn histogram) reads the bars of the histogram a gray conversion drew, so its threshold may differ.</translation>
    </message>
</context>
</TS>
