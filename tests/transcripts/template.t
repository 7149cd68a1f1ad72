# The template commands read a registry cached less than a day ago without asking the network
# (the address below refuses every connection); a refresh that cannot reach the registry leaves
# the cache as it was.
env TORVANE_REGISTRY_URL=http://127.0.0.1:9

$ torvane alias template list
> Template Registry \(unsigned registry, cached [0-9]+ seconds? ago\) (re)
>
> === JSON ===
>   json-pretty   (jsp)   - Pretty print JSON with colours   [jq]
>   json-keys     (jsk)   - List the keys of a JSON object   [jq]
>
> === YAML ===
>   yaml-pretty   (ymp)   - Pretty print YAML   [yq]
>
> === Converter ===
>   yaml-to-json   (y2j)   - Convert YAML to JSON   [yq]
>
> === Finder ===
>   find-file   (ff)   - Find a file interactively with a preview   [fzf]
>
> === HTTP ===
>   http-get   (hget)   - Send a GET request and show the response   [xh]
>
> === Markdown ===
>   md-view   (mdv)   - Read a Markdown file in the pager   [glow]
>
> === System ===
>   disk-usage   (dus)   - Analyse disk usage of a directory   [gdu]
>
> === Development ===
>   task-next   (tnx)   - Show the next tasks   [task]
>
> Total: 9 templates
>
> Use 'torvane alias template install <name>' to install a template
> Use 'torvane alias template refresh' to update the registry

$ torvane alias template categories
> Template Categories:
>
> CATEGORY      COUNT   DESCRIPTION
> ────────      ─────   ───────────
> JSON          2       Query and format JSON
> YAML          1       Query and format YAML
> Converter     1       Convert between data formats
> Finder        1       Find files and text
> HTTP          1       Talk to web services
> Markdown      1       Read Markdown documents
> System        1       Inspect the system
> Development   1       Day-to-day development tasks
>
> Total: 8 categories

$ torvane alias template search json
> Search results for 'json' (3 found):
>
> NAME           SHORT   CATEGORY    PLUGIN   DESCRIPTION
> ────           ─────   ────────    ──────   ───────────
> json-pretty    jsp     JSON        jq       Pretty print JSON with colours
> json-keys      jsk     JSON        jq       List the keys of a JSON object
> yaml-to-json   y2j     Converter   yq       Convert YAML to JSON
>
> Use 'torvane alias template show <name>' for details

$ torvane alias template search nothing-like-it
> No templates found matching 'nothing-like-it'

$ torvane alias template show jsp
> Template: json-pretty
> Short Name: jsp
> Description: Pretty print JSON with colours
> Category: JSON
> Plugin: jq
> Version: 1.0.0
> Tags: json, format
> Command: \(unknown: failed to download template: .*\) (re)
>
> Install with:
>   torvane alias template install json-pretty

$ torvane alias template show nope
2> Error: template not found: nope
? 1

cp ~/.torvane/cache/template_registry.json before.json
$ torvane alias template refresh
> Refreshing template registry...
2> Error: failed to refresh registry: failed to fetch registry: Get "http://127.0.0.1:9/dist/templates/registry.json": cannot connect to 127.0.0.1:9: connect: Connection refused
? 1

cmp ~/.torvane/cache/template_registry.json before.json

# No alias came of any of it.
$ torvane alias list
> No aliases configured.
>
> Create your first alias:
>   torvane alias set jq-pretty "jq -C ." --description "Pretty print JSON"

-- ~/.torvane/cache/template_registry.json --
{
  "version": "1.0.0",
  "generated_at": "2026-12-01T12:00:00Z",
  "description": "Sample torvane template registry",
  "templates": [
    {"id": 1, "name": "json-pretty", "short": "jsp", "description": "Pretty print JSON with colours", "category": "JSON", "plugin": "jq", "tags": ["json", "format"], "version": "1.0.0", "download_url": "https://localhost:8443/dist/templates/json-pretty.trove"},
    {"id": 2, "name": "json-keys", "short": "jsk", "description": "List the keys of a JSON object", "category": "JSON", "plugin": "jq", "tags": ["json", "keys"], "version": "1.0.0", "download_url": "https://localhost:8443/dist/templates/json-keys.trove"},
    {"id": 3, "name": "yaml-pretty", "short": "ymp", "description": "Pretty print YAML", "category": "YAML", "plugin": "yq", "tags": ["yaml", "format"], "version": "1.0.0", "download_url": "https://localhost:8443/dist/templates/yaml-pretty.trove"},
    {"id": 4, "name": "yaml-to-json", "short": "y2j", "description": "Convert YAML to JSON", "category": "Converter", "plugin": "yq", "tags": ["yaml", "json", "convert"], "version": "1.0.0", "download_url": "https://localhost:8443/dist/templates/yaml-to-json.trove"},
    {"id": 5, "name": "http-get", "short": "hget", "description": "Send a GET request and show the response", "category": "HTTP", "plugin": "xh", "tags": ["http", "api"], "version": "1.0.0", "download_url": "https://localhost:8443/dist/templates/http-get.trove"},
    {"id": 6, "name": "find-file", "short": "ff", "description": "Find a file interactively with a preview", "category": "Finder", "plugin": "fzf", "tags": ["search", "files"], "version": "1.0.0", "download_url": "https://localhost:8443/dist/templates/find-file.trove"},
    {"id": 7, "name": "md-view", "short": "mdv", "description": "Read a Markdown file in the pager", "category": "Markdown", "plugin": "glow", "tags": ["markdown", "docs"], "version": "1.0.0", "download_url": "https://localhost:8443/dist/templates/md-view.trove"},
    {"id": 8, "name": "disk-usage", "short": "dus", "description": "Analyse disk usage of a directory", "category": "System", "plugin": "gdu", "tags": ["disk", "files"], "version": "1.0.0", "download_url": "https://localhost:8443/dist/templates/disk-usage.trove"},
    {"id": 9, "name": "task-next", "short": "tnx", "description": "Show the next tasks", "category": "Development", "plugin": "task", "tags": ["tasks", "todo"], "version": "1.0.0", "download_url": "https://localhost:8443/dist/templates/task-next.trove"}
  ],
  "categories": [
    {"name": "JSON", "description": "Query and format JSON", "count": 2},
    {"name": "YAML", "description": "Query and format YAML", "count": 1},
    {"name": "Converter", "description": "Convert between data formats", "count": 1},
    {"name": "Finder", "description": "Find files and text", "count": 1},
    {"name": "HTTP", "description": "Talk to web services", "count": 1},
    {"name": "Markdown", "description": "Read Markdown documents", "count": 1},
    {"name": "System", "description": "Inspect the system", "count": 1},
    {"name": "Development", "description": "Day-to-day development tasks", "count": 1}
  ],
  "stats": {
    "total_templates": 9,
    "plugins_used": ["jq", "yq", "xh", "fzf", "glow", "gdu", "task"],
    "last_updated": "2026-12-01T12:00:00Z"
  }
}
