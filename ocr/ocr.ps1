# Orvelo OCR: reads scanned PDF letters with the Windows OCR engine.
# Usage: powershell -NoProfile -NonInteractive -ExecutionPolicy Bypass -File ocr.ps1 <list file of "PDF|TXT" lines>
param([Parameter(Mandatory = $true)][string]$ListFile)

$ErrorActionPreference = 'Stop'

function Say([string]$line) {
  [Console]::Out.WriteLine($line)
  [Console]::Out.Flush()
}

try {
  Add-Type -AssemblyName System.Runtime.WindowsRuntime
  $null = [Windows.Storage.StorageFile, Windows.Storage, ContentType = WindowsRuntime]
  $null = [Windows.Data.Pdf.PdfDocument, Windows.Data.Pdf, ContentType = WindowsRuntime]
  $null = [Windows.Data.Pdf.PdfPageRenderOptions, Windows.Data.Pdf, ContentType = WindowsRuntime]
  $null = [Windows.Media.Ocr.OcrEngine, Windows.Foundation, ContentType = WindowsRuntime]
  $null = [Windows.Media.Ocr.OcrResult, Windows.Foundation, ContentType = WindowsRuntime]
  $null = [Windows.Globalization.Language, Windows.Foundation, ContentType = WindowsRuntime]
  $null = [Windows.Graphics.Imaging.BitmapDecoder, Windows.Graphics, ContentType = WindowsRuntime]
  $null = [Windows.Graphics.Imaging.SoftwareBitmap, Windows.Graphics, ContentType = WindowsRuntime]
  $null = [Windows.Storage.Streams.InMemoryRandomAccessStream, Windows.Storage.Streams, ContentType = WindowsRuntime]
} catch {
  Say ('FATAL No se pudo cargar el OCR de Windows: ' + $_.Exception.Message)
  exit 2
}

# Every WinRT call is awaited through the bridge's AsTask, without a time-out.
$extensions = [System.WindowsRuntimeSystemExtensions].GetMethods() | Where-Object {
  $_.Name -eq 'AsTask' -and $_.GetParameters().Count -eq 1
}
$asTaskResult = $extensions | Where-Object {
  $_.GetParameters()[0].ParameterType.Name -eq 'IAsyncOperation`1'
} | Select-Object -First 1
$asTaskAction = $extensions | Where-Object {
  $_.GetParameters()[0].ParameterType.Name -eq 'IAsyncAction'
} | Select-Object -First 1

function Await($operation, [Type]$resultType) {
  $task = $asTaskResult.MakeGenericMethod($resultType).Invoke($null, @($operation))
  $task.Wait(-1) | Out-Null
  $task.Result
}

function AwaitAction($action) {
  $task = $asTaskAction.Invoke($null, @($action))
  $task.Wait(-1) | Out-Null
}

$engine = $null
foreach ($tag in @('es-MX', 'es-ES', 'es-US', 'es')) {
  try {
    $language = [Windows.Globalization.Language]::new($tag)
    if ([Windows.Media.Ocr.OcrEngine]::IsLanguageSupported($language)) {
      $engine = [Windows.Media.Ocr.OcrEngine]::TryCreateFromLanguage($language)
    }
  } catch {
    $engine = $null
  }
  if ($null -ne $engine) { break }
}
if ($null -eq $engine) {
  $engine = [Windows.Media.Ocr.OcrEngine]::TryCreateFromUserProfileLanguages()
}
if ($null -eq $engine) {
  Say 'FATAL Windows no tiene instalado ningun idioma para OCR'
  exit 3
}
Say ('LANG ' + $engine.RecognizerLanguage.LanguageTag)

$maxDim = [double][Windows.Media.Ocr.OcrEngine]::MaxImageDimension
$utf8 = [System.Text.UTF8Encoding]::new($false)

$i = 0
foreach ($entry in [System.IO.File]::ReadAllLines($ListFile, [System.Text.Encoding]::UTF8)) {
  if ($entry.Length -eq 0) { continue }
  $i = $i + 1
  $parts = $entry.Split('|')
  $pdfPath = $parts[0]
  $txtPath = $parts[1]
  try {
    $file = Await ([Windows.Storage.StorageFile]::GetFileFromPathAsync($pdfPath)) ([Windows.Storage.StorageFile])
    $document = Await ([Windows.Data.Pdf.PdfDocument]::LoadFromFileAsync($file)) ([Windows.Data.Pdf.PdfDocument])
    $pages = [Math]::Min([int]$document.PageCount, 8)
    $text = [System.Text.StringBuilder]::new()
    for ($p = 0; $p -lt $pages; $p++) {
      $page = $document.GetPage([uint32]$p)
      try {
        $ratio = $page.Size.Height / [Math]::Max(1.0, $page.Size.Width)
        $w = [Math]::Min(2550.0, $maxDim)
        if ($w * $ratio -gt $maxDim) {
          $w = [Math]::Round($maxDim / $ratio, [MidpointRounding]::AwayFromZero)
        }
        $options = [Windows.Data.Pdf.PdfPageRenderOptions]::new()
        $options.DestinationWidth = [uint32]$w
        $stream = [Windows.Storage.Streams.InMemoryRandomAccessStream]::new()
        try {
          AwaitAction ($page.RenderToStreamAsync($stream, $options))
          $stream.Seek(0)
          $decoder = Await ([Windows.Graphics.Imaging.BitmapDecoder]::CreateAsync($stream)) ([Windows.Graphics.Imaging.BitmapDecoder])
          $bitmap = Await ($decoder.GetSoftwareBitmapAsync()) ([Windows.Graphics.Imaging.SoftwareBitmap])
          try {
            $result = Await ($engine.RecognizeAsync($bitmap)) ([Windows.Media.Ocr.OcrResult])
            foreach ($line in $result.Lines) {
              [void]$text.Append($line.Text).Append("`r`n")
            }
            [void]$text.Append("=====PAGE=====`r`n")
          } finally {
            $bitmap.Dispose()
          }
        } finally {
          $stream.Dispose()
        }
      } finally {
        if ($page -is [System.IDisposable]) { $page.Dispose() }
      }
    }
    [System.IO.File]::WriteAllText($txtPath, $text.ToString(), $utf8)
    Say ('OK ' + $i)
  } catch {
    # The awaited tasks wrap the platform's error; its own message says what went wrong.
    $problem = $_.Exception
    while ($null -ne $problem.InnerException) { $problem = $problem.InnerException }
    Say ('ERR ' + $i + ' ' + ($problem.Message -replace '[\r\n]+', ' '))
  }
}

Say 'DONE'
exit 0
