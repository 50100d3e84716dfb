// The page's inline stylesheet and table sorting, kept apart from the
// sections that use them.
#include "html_parts.hpp"

namespace kfk::report {

// The view points at a string literal, which lives as long as the program, so callers may keep it.
// The selectors are tied by name to the markup the section files write, such as td.n, tr.sum,
// .note, .ok, .warn and .err: a class renamed on one side only loses its styling without any
// error.
std::string_view page_style() {
    // The delimiter "css" lets quotes and brackets stand in the text unescaped, and everything
    // between the delimiters reaches the page as it is. Order matters: the print block comes last,
    // so that its rules win over equally specific ones above. It sets tables back to display:table
    // and the chart's min-width to 0, which the narrow-screen block had changed. The rule on
    // details::details-content shows folded content in print without needing the script.
    return R"css(
body{font-family:"DejaVu Sans",Arial,Helvetica,sans-serif;font-size:14px;color:#1d1d1d;margin:0 auto;max-width:1100px;padding:16px 24px;line-height:1.4}
h1{font-size:24px;margin:0 0 4px}h2{font-size:19px;margin:28px 0 8px;border-bottom:2px solid #c9d3de;padding-bottom:3px}h3{font-size:15px;margin:16px 0 6px}
p.sub{color:#555;margin:0 0 12px}
nav{margin:12px 0;font-size:13px}nav a{margin-right:12px;color:#0a5a9c;text-decoration:none;display:inline-block}
.summary{display:flex;gap:18px;border:1px solid #c9d3de;border-radius:8px;padding:14px 18px;background:#f7f9fb}
.light{flex:none;width:46px;height:46px;border-radius:50%;margin-top:4px}
.v-green .light{background:#009e73}.v-yellow .light{background:#f0c000}.v-red .light{background:#d55e00}
.summary h2{border:0;margin:0 0 6px;padding:0}.summary ul{margin:0;padding-left:18px}
table{border-collapse:collapse;margin:6px 0 12px;font-size:13px}
th,td{border:1px solid #d5dbe2;padding:3px 7px;text-align:left;vertical-align:top}
th{background:#eef2f6}table.sortable th{cursor:pointer}
td.n,th.n{text-align:right;font-variant-numeric:tabular-nums;white-space:nowrap}
tr.bad td{background:#fbe3e0}tr.sum td{font-weight:bold;background:#f4f6f8}
table.facts th{width:240px}
.hash{font-family:"DejaVu Sans Mono",monospace;font-size:11px;white-space:nowrap}
.chart-wrap{overflow-x:auto}svg.chart{width:100%;height:auto;display:block}svg.strip{width:100%;height:26px;display:block;margin:4px 0 10px}
.grid{stroke:#e2e6ea;stroke-width:1}.axis-line{stroke:#777;stroke-width:1}.axis{font-size:11px;fill:#444}
.present{fill:#d9d9d9}.gap{fill:#d55e00}.repeat{fill:#0072b2}
.legend .key{margin-right:14px;white-space:nowrap}.swatch{display:inline-block;width:11px;height:11px;margin-right:4px;vertical-align:-1px}
.note{color:#555;font-size:13px}.ok{color:#00795a}.warn{color:#8a5d00}.err{color:#b84a00}
.scroll{overflow-x:auto;max-width:100%}
details>summary{cursor:pointer;margin:6px 0;font-weight:bold}
@media (max-width:700px){body{padding:10px 12px;font-size:13px}.summary{flex-direction:column;gap:8px}
table{display:block;overflow-x:auto;max-width:100%}table.facts th{width:auto}
svg.chart{min-width:720px}.axis{font-size:15px}}
.hg{white-space:nowrap}.handover .hash{white-space:normal}p.combined{font-weight:bold}
@page{size:A4;margin:14mm 12mm 16mm;@bottom-right{content:"Seite " counter(page) " von " counter(pages);font-size:8pt;color:#555}}
@media print{body{max-width:none;padding:0;font-size:10pt}nav{display:none}
section.handover{break-after:page}section.handover table{font-size:7.5pt}section.handover td.hash{font-size:6.8pt}h2{break-after:avoid}
table{font-size:8.5pt;display:table}tr,svg,.summary{break-inside:avoid}table.sortable th{cursor:auto}
.chart-wrap{overflow:visible}svg.chart{min-width:0}details>summary{list-style:none}
details::details-content{content-visibility:visible;display:block}
.summary{background:none}a{color:inherit;text-decoration:none}}
)css";
}

// The script stands in the page as it is: it must hold neither "<" nor "&",
// so that the page reads as XML too.
std::string_view sort_script() {
    // Nested ifs and c>a stand where "&&" and "<" would break the rule above. The first click on a
    // heading sorts ascending, the next descending, as kept in data-dir. Two finite data-v values
    // compare as numbers; a cell with data-v comes before one without when ascending; all else
    // compares as German text, with "9" before "10". appendChild moves the existing rows, so none
    // is doubled. For printing, data-was remembers which folds were open, so that they can be put
    // back afterwards.
    return R"js(
// Printed, every folded section is printed in full.
window.addEventListener("beforeprint",function(){
  document.querySelectorAll("details").forEach(function(d){d.setAttribute("data-was",d.open?"1":"0");d.open=true;});
});
window.addEventListener("afterprint",function(){
  document.querySelectorAll("details").forEach(function(d){d.open=d.getAttribute("data-was")==="1";});
});
document.querySelectorAll("table.sortable").forEach(function(t){
  t.querySelectorAll("thead th").forEach(function(th,i){
    th.title="Sortieren";
    th.addEventListener("click",function(){
      var b=t.tBodies[0],d=th.getAttribute("data-dir")==="a"?-1:1;
      th.setAttribute("data-dir",d>0?"a":"d");
      Array.prototype.slice.call(b.rows).sort(function(x,y){
        var p=x.cells[i],q=y.cells[i];
        if(!p||!q)return 0;
        var u=p.getAttribute("data-v"),v=q.getAttribute("data-v");
        if(u!==null){if(v===null)return -d;
          var a=Number(u),c=Number(v);
          if(isFinite(a)){if(isFinite(c))return (a>c?1:c>a?-1:0)*d;}}
        else if(v!==null)return d;
        return p.textContent.localeCompare(q.textContent,"de",{numeric:true})*d;
      }).forEach(function(r){b.appendChild(r);});
    });
  });
});
)js";
}

}  // namespace kfk::report
