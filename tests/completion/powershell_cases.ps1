# The PowerShell completion script in one PowerShell session: loaded as its
# help says, completed with TabExpansion2 as PowerShell's Tab does, checked
# field by field. run_powershell.sh starts one session per argument mode.
#
#   -Mode         Standard, Windows or Legacy ($PSNativeCommandArgumentPassing)
#   -RealBin      a directory whose quorvel is the program tried
#   -FakeBin      a directory whose quorvel is fake_quorvel
#   -Cwd          the working directory: holds afile.txt and subdir
#   -Unavailable  NAME=VALUE, an environment setting under which the
#                 program's store is not available
#
# Prints "ok - ..." or "not ok - ..." (with indented details) per check, and
# nothing else.
param(
    [Parameter(Mandatory)][string]$Mode,
    [Parameter(Mandatory)][string]$RealBin,
    [Parameter(Mandatory)][string]$FakeBin,
    [Parameter(Mandatory)][string]$Cwd,
    [Parameter(Mandatory)][string]$Unavailable
)
$ErrorActionPreference = 'Stop'
Set-StrictMode -Version 3
$global:PSNativeCommandArgumentPassing = $Mode
Set-Location -LiteralPath $Cwd
$basePath = $env:PATH
$sep = [IO.Path]::PathSeparator
$env:PATH = "$RealBin$sep$basePath"

$script:failed = 0
function Pass([string]$Label) { "ok - ${Mode}: $Label" }
function Fail([string]$Label, [string[]]$Details) {
    $script:failed++
    "not ok - ${Mode}: $Label"
    foreach ($d in $Details) { "    $d" }
}

# Sets or, for $null, removes an environment variable (PowerShell would pass
# $null to .NET as an empty value, which is not the same).
function Set-Env([string]$Name, $Value) {
    if ($null -eq $Value) { Remove-Item -LiteralPath "env:$Name" -ErrorAction Ignore } else {
        Set-Item -LiteralPath "env:$Name" -Value $Value
    }
}

# Runs $Body with the environment variables of $Vars set ($null: removed),
# and puts them back after.
function With-Env([hashtable]$Vars, [scriptblock]$Body) {
    $saved = @{}
    foreach ($k in $Vars.Keys) {
        $saved[$k] = [Environment]::GetEnvironmentVariable($k)
        Set-Env $k $Vars[$k]
    }
    try { & $Body } finally {
        foreach ($k in $saved.Keys) { Set-Env $k $saved[$k] }
    }
}

# What Tab offers at the end of $Line, as TabExpansion2 gives it: the matches
# as "[CompletionText] [ListItemText] [ResultType] [ToolTip]", and the
# replaced range. The script answers "no file names, nothing" with an empty
# completion, which PowerShell refuses by throwing (and Tab then does
# nothing): that counts as no matches; any other failure fails the check.
function Complete([string]$Line) {
    try {
        $r = TabExpansion2 -inputScript $Line -cursorColumn $Line.Length
    } catch {
        $inner = $_.Exception.InnerException
        if ($inner -is [System.Management.Automation.PSArgumentNullException] -and
            $inner.ParamName -eq 'completionText') {
            return [pscustomobject]@{ Rows = @(); Matches = @(); Refused = $true }
        }
        throw
    }
    $rows = @($r.CompletionMatches | ForEach-Object {
        "[$($_.CompletionText)] [$($_.ListItemText)] [$($_.ResultType)] [$($_.ToolTip)]"
    })
    [pscustomobject]@{ Rows = $rows; Matches = @($r.CompletionMatches); Refused = $false
        Index = $r.ReplacementIndex; Length = $r.ReplacementLength }
}

# The completion of $Line must be exactly the rows $Want, in order.
function Expect-Rows([string]$Label, [string]$Line, [string[]]$Want) {
    $got = Complete $Line
    $g = $got.Rows -join "`n"
    $w = $Want -join "`n"
    if ($g -ceq $w) { Pass $Label } else {
        Fail $Label (@("line: [$Line]", 'expected:') + $Want + @('got:') + $got.Rows)
    }
}

# Nothing at all, and no file names.
function Expect-Nothing([string]$Label, [string]$Line) { Expect-Rows $Label $Line @() }

function Row([string]$Text, [string]$Item, [string]$Type, [string]$Tip) {
    "[$Text] [$Item] [$Type] [$Tip]"
}

# Accepting each match of $Line must leave a command line whose word there
# reads back, unevaluated, as exactly the candidate (the ListItemText).
function Expect-ReadsBack([string]$Label, [string]$Line) {
    $got = Complete $Line
    $bad = @()
    foreach ($m in $got.Matches) {
        $new = $Line.Substring(0, $got.Index) + $m.CompletionText +
            $Line.Substring($got.Index + $got.Length)
        $ast = [System.Management.Automation.Language.Parser]::ParseInput($new, [ref]$null, [ref]$null)
        $cmd = $ast.Find({ $args[0] -is [System.Management.Automation.Language.CommandAst] }, $true)
        $word = @($cmd.CommandElements | Where-Object { $_.Extent.StartOffset -eq $got.Index })
        $ok = $word.Count -eq 1 -and
            $word[0] -is [System.Management.Automation.Language.StringConstantExpressionAst] -and
            $word[0].Value -ceq $m.ListItemText
        if (-not $ok) { $bad += "[$($m.CompletionText)] does not read back as [$($m.ListItemText)]" }
    }
    if ($got.Matches.Count -gt 0 -and $bad.Count -eq 0) { Pass $Label } else {
        Fail $Label (@("line: [$Line]", "matches: $($got.Matches.Count)") + $bad)
    }
}

# Loads the script as its help says.
function Load-Script([string[]]$Flags) {
    quorvel completion powershell @Flags | Out-String | Invoke-Expression
}

$commands = [ordered]@{
    completion = 'Generate the autocompletion script for the specified shell'
    delete = 'Remove a credential from the secret store'
    edit = 'Open the native credential manager UI'
    help = 'Help about any command'
    list = 'List the service names of all secrets in the backend'
    login = 'Retrieve the account/username for a service'
    password = 'Retrieve the password for a service'
    set = 'Store a credential in the secret store (overwrites if exists)'
    version = 'Print the build version'
}
$described = @($commands.Keys | ForEach-Object { Row $_ $_ ParameterValue $commands[$_] })
$bare = @($commands.Keys | ForEach-Object { Row $_ $_ ParameterValue $_ })

# --- The program's command tree -------------------------------------------
Load-Script
Expect-Rows "'quorvel ' offers the commands, described" 'quorvel ' $described
Expect-Rows "'quorvel lo' offers 'login ' alone" 'quorvel lo' @(Row 'login ' login ParameterValue $commands.login)
Expect-Rows "'quorvel set --' offers set's long options" 'quorvel set --' @(
    Row --help --help ParameterName 'help for set'
    Row --yes --yes ParameterName 'Skip confirmation when overwriting')
Expect-Rows "'quorvel completion ' offers the four shells" 'quorvel completion ' @(
    foreach ($s in 'bash', 'fish', 'powershell', 'zsh') {
        Row $s $s ParameterValue "Generate the autocompletion script for $s"
    })
Expect-Rows "'quorvel help ' offers the commands" 'quorvel help ' $described
Expect-Rows "'quorvel 'lo' offers 'login' in the quotes begun" "quorvel 'lo" @(
    Row "'login' " login ParameterValue $commands.login)
$env:PATH = $basePath
Expect-Rows "a path to the program, not on PATH: that program answers" "$RealBin/quorvel lo" @(
    Row 'login ' login ParameterValue $commands.login)
$env:PATH = "$RealBin$sep$basePath"
Expect-Nothing "nothing after a service, and no file names" "quorvel password 'my svc' "
Expect-Nothing "nothing after a service and a letter" "quorvel password 'my svc' a"

With-Env @{ QUORVEL_COMPLETION_DESCRIPTIONS = 'false' } {
    Expect-Rows "QUORVEL_COMPLETION_DESCRIPTIONS=false: no descriptions" 'quorvel ' $bare
}
Load-Script --no-descriptions
Expect-Rows "--no-descriptions script: no descriptions" 'quorvel ' $bare
Expect-Rows "--no-descriptions script: options undescribed" 'quorvel set --' @(
    Row --help --help ParameterName --help
    Row --yes --yes ParameterName --yes)
Load-Script

$debugFile = Join-Path $Cwd '..' 'debug.log'
With-Env @{ BASH_COMP_DEBUG_FILE = $debugFile } { $null = Complete 'quorvel pa' }
$log = if (Test-Path -LiteralPath $debugFile) { @(Get-Content -LiteralPath $debugFile) } else { @() }
foreach ($want in 'request: __complete pa', 'directive: 4; candidates: 1',
    '[Debug] __complete [], completing "pa"') {
    if ($log -ccontains $want) { Pass "BASH_COMP_DEBUG_FILE receives: $want" } else {
        Fail "BASH_COMP_DEBUG_FILE receives: $want" (@('file:') + $log)
    }
}
Remove-Item -LiteralPath $debugFile -ErrorAction Ignore

# A function, then an alias, named quorvel: the completions still come from
# the program, and neither is ever called.
$marker = Join-Path $Cwd '..' 'called'
function global:quorvel { New-Item -ItemType File -Path $marker -Force | Out-Null }
Expect-Rows "a function named quorvel: the program answers" 'quorvel lo' @(
    Row 'login ' login ParameterValue $commands.login)
Remove-Item function:quorvel
function global:Mark-Called { New-Item -ItemType File -Path $marker -Force | Out-Null }
Set-Alias -Name quorvel -Value Mark-Called -Scope Global
Expect-Rows "an alias named quorvel: the program answers" 'quorvel lo' @(
    Row 'login ' login ParameterValue $commands.login)
Remove-Item alias:quorvel
if (Test-Path -LiteralPath $marker) { Fail "the function or alias named quorvel is never called" } else {
    Pass "the function or alias named quorvel is never called"
}

# Nothing is printed on the console either: run_powershell.sh fails the run
# when this session writes anything but its check lines.
$name, $value = $Unavailable -split '=', 2
With-Env @{ $name = $value } {
    Expect-Nothing "store unavailable ($Unavailable): 'quorvel ' offers nothing" 'quorvel '
    Expect-Nothing "store unavailable ($Unavailable): 'quorvel pa' offers nothing" 'quorvel pa'
}

# --- The exchange, against fake_quorvel answering fixed text ----------------
$env:PATH = "$FakeBin$sep$basePath"
$argv = Join-Path $Cwd '..' 'argv.log'
With-Env @{ FAKE_QUORVEL_ARGV_LOG = $argv } {
    foreach ($line in 'quorvel ', "quorvel set 'my service' --y", "quorvel set '' --y",
        "quorvel set 'say `"hi`"' 'C:\my dir\' ", "quorvel 'lo", 'quorvel "a b') {
        $null = Complete $line
    }
    $env:PATH = "$RealBin$sep$basePath"
    Load-Script --no-descriptions
    $env:PATH = "$FakeBin$sep$basePath"
    $null = Complete 'quorvel l'
    $env:PATH = "$RealBin$sep$basePath"
    Load-Script
    $env:PATH = "$FakeBin$sep$basePath"
}
$want = @('[__complete][]', '[__complete][set][my service][--y]', '[__complete][set][][--y]',
    '[__complete][set][say "hi"][C:\my dir\][]', '[__complete][lo]', '[__complete][a b]',
    '[__completeNoDesc][l]')
$got = @(Get-Content -LiteralPath $argv)
if (($got -join "`n") -ceq ($want -join "`n")) { Pass 'sends the words typed and the current word, unquoted' } else {
    Fail 'sends the words typed and the current word, unquoted' (@('expected:') + $want + @('got:') + $got)
}

With-Env @{ FAKE_QUORVEL_CRLF = '1' } {
    Expect-Rows 'reads CR LF answers' 'quorvel ' $described
}
With-Env @{ FAKE_QUORVEL_ANSWER = 'password' } {
    Expect-Nothing 'no directive: nothing, and no file names' 'quorvel '
}
With-Env @{ FAKE_QUORVEL_ANSWER = 'password\n:x' } {
    Expect-Nothing 'a directive that is no number: nothing, and no file names' 'quorvel '
}
With-Env @{ FAKE_QUORVEL_ANSWER = 'password\n:1' } {
    Expect-Nothing 'the error directive: nothing, and no file names' 'quorvel '
}
With-Env @{ FAKE_QUORVEL_ANSWER = 'password\tRetrieve\n:4096' } {
    Expect-Rows 'an unknown directive: offered as usual' 'quorvel p' @(Row 'password ' password ParameterValue Retrieve)
}
With-Env @{ FAKE_QUORVEL_ANSWER = 'xyz\n:2' } {
    Expect-Rows 'no space when the answer asks for none' 'quorvel x' @(Row xyz xyz ParameterValue xyz)
}
With-Env @{ FAKE_QUORVEL_ANSWER = 'xyz\n:4' } {
    Expect-Rows 'a space after a sole candidate' 'quorvel x' @(Row 'xyz ' xyz ParameterValue xyz)
}
With-Env @{ FAKE_QUORVEL_ANSWER = ':4' } {
    Expect-Nothing 'no file names when the answer rules them out' 'quorvel '
}
With-Env @{ FAKE_QUORVEL_ANSWER = ':0' } {
    $got = Complete 'quorvel '
    $items = @($got.Matches | Where-Object ResultType -in ProviderItem, ProviderContainer |
        ForEach-Object ListItemText | Sort-Object)
    if (($items -join ' ') -ceq 'afile.txt subdir') { Pass 'file names when nothing else is offered' } else {
        Fail 'file names when nothing else is offered' (@('got:') + $got.Rows)
    }
}

# Candidates that mean something to PowerShell: offered quoted, so that
# accepting one inserts exactly its text, and never run.
$rsquo = [char]0x2019
$odd = @("it's", 'a"b', '$(New-Item pwned1)', ';New-Item pwned2', '`New-Item pwned3`', 'my svc',
    "it${rsquo}s", '--%', '@(1)', 'a,b', '#c', '*')
With-Env @{ FAKE_QUORVEL_ANSWER = (($odd -join '\n') + '\n:4') } {
    Expect-Rows 'quotes the candidates that need it' 'quorvel ' @(
        Row "'it''s'" "it's" ParameterValue "it's"
        Row "'a`"b'" 'a"b' ParameterValue 'a"b'
        Row "'`$(New-Item pwned1)'" '$(New-Item pwned1)' ParameterValue '$(New-Item pwned1)'
        Row "';New-Item pwned2'" ';New-Item pwned2' ParameterValue ';New-Item pwned2'
        Row "'``New-Item pwned3``'" '`New-Item pwned3`' ParameterValue '`New-Item pwned3`'
        Row "'my svc'" 'my svc' ParameterValue 'my svc'
        Row "'it${rsquo}${rsquo}s'" "it${rsquo}s" ParameterValue "it${rsquo}s"
        Row "'--%'" '--%' ParameterName '--%'
        Row "'@(1)'" '@(1)' ParameterValue '@(1)'
        Row "'a,b'" 'a,b' ParameterValue 'a,b'
        Row "'#c'" '#c' ParameterValue '#c'
        Row "'*'" '*' ParameterValue '*')
    foreach ($line in 'quorvel ', "quorvel '", 'quorvel "') {
        Expect-ReadsBack "each candidate reads back exactly, after [$line]" $line
    }
}
With-Env @{ FAKE_QUORVEL_ANSWER = 'my svc\n:4' } {
    Expect-Rows 'a sole candidate with a space: quoted, then a space' 'quorvel m' @(
        Row "'my svc' " 'my svc' ParameterValue 'my svc')
    Expect-Rows 'in the double quotes begun' 'quorvel "my' @(Row '"my svc" ' 'my svc' ParameterValue 'my svc')
}
$pwned = @(Get-ChildItem -Name -Path (Join-Path $Cwd '..') -Filter 'pwned*') +
    @(Get-ChildItem -Name -Filter 'pwned*')
if ($pwned.Count -eq 0) { Pass 'runs nothing from the answer' } else {
    Fail 'runs nothing from the answer' @("files made: $pwned")
}

$debugFile = Join-Path $Cwd '..' 'debug-fake.log'
With-Env @{ BASH_COMP_DEBUG_FILE = $debugFile } { $null = Complete 'quorvel pa' }
$log = if (Test-Path -LiteralPath $debugFile) { @(Get-Content -LiteralPath $debugFile) } else { @() }
if ($log -ccontains 'directive: 4; candidates: 1') { Pass 'writes debug lines when asked' } else {
    Fail 'writes debug lines when asked' (@('file:') + $log)
}
